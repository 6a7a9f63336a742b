// libFuzzer entry: the input is fed to the decoder whole and, split at a
// point given by its first byte, in two pieces; both must give the same
// objects.
#include "app/agent/sse_decoder.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
  tarnwick::SseDecoder whole;
  const auto expected = whole.feed(input);
  tarnwick::SseDecoder pieces;
  const qsizetype cut = input.isEmpty() ? 0 : qsizetype(data[0]) % (input.size() + 1);
  auto got = pieces.feed(input.first(cut));
  for (auto &object : pieces.feed(input.sliced(cut)))
    got.push_back(std::move(object));
  if (got != expected)
    std::abort();
  return 0;
}
