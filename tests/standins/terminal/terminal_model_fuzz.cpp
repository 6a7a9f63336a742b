// libFuzzer entry: the input is a script for one terminal model, which
// starts small so that a run is quick. Each step starts with a byte: 0xF0
// and above resize the model to the next two bytes (columns as they are, so
// 0 and 1 are asked for too; rows up to 63) and read every line; below 0xF0
// the next (byte + 1) bytes are program output. At the end every line and a
// selection of all are read, and the model is destroyed.
#include "standins/terminal/terminal_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void readLines(const tarnwick::TerminalModel &model) {
  for (int i = 0; i < model.lineCount(); ++i)
    (void)model.line(i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  tarnwick::TerminalModel model(50);
  model.resize(20, 6);
  size_t i = 0;
  while (i < size) {
    const uint8_t op = data[i++];
    if (op >= 0xF0) {
      if (i + 2 > size)
        break;
      model.resize(data[i], data[i + 1] % 64);
      i += 2;
      readLines(model);
      continue;
    }
    const size_t length = std::min(size - i, size_t(op) + 1);
    model.writeUtf8(QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(length)));
    i += length;
  }
  readLines(model);
  (void)model.selectedText({0, 0}, {model.lineCount(), model.columns()});
  return 0;
}
