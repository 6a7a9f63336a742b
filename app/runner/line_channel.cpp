#include "app/runner/line_channel.h"

#include <cstring>

namespace tarnwick {

bool isValidUtf8(QByteArrayView bytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const auto *end = p + bytes.size();
  while (p < end) {
    // Plain ASCII eight bytes at a time.
    if (end - p >= 8) {
      quint64 word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    char32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra)
      return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) ||
        (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
      return false;
    p += extra + 1;
  }
  return true;
}

bool LineSplitter::emitLine(const Sink &sink) {
  if (!isValidUtf8(_buffer)) {
    _failed = true;
    _buffer.clear();
    sink(Kind::malformed, QByteArray());
    return false;
  }
  const QByteArray line = std::move(_buffer);
  _buffer = QByteArray();
  return sink(Kind::line, line);
}

bool LineSplitter::feed(QByteArrayView data, const Sink &sink) {
  if (_failed)
    return false;
  const char *p = data.data();
  const char *end = p + data.size();
  while (p < end) {
    if (_afterCr) {
      _afterCr = false;
      if (*p == '\n') {
        ++p;
        continue;
      }
    }
    const char *stop = p;
    while (stop < end && *stop != '\n' && *stop != '\r')
      ++stop;
    if (!_skipping) {
      if (_buffer.size() + (stop - p) > _max) {
        _buffer.clear();
        _buffer.squeeze();
        _skipping = true;
        if (!sink(Kind::tooLong, QByteArray()))
          return false;
      } else {
        _buffer.append(p, stop - p);
      }
    }
    if (stop == end)
      break;
    _afterCr = *stop == '\r';
    p = stop + 1;
    if (_skipping) {
      _skipping = false;
      continue;
    }
    if (!emitLine(sink))
      return false;
  }
  return true;
}

bool LineSplitter::finish(const Sink &sink) {
  if (_failed || _skipping || _buffer.isEmpty())
    return !_failed;
  return emitLine(sink);
}

void LineChannelDeleter::operator()(LineChannel *channel) const {
  if (!channel)
    return;
  channel->close();
  channel->deleteLater();
}

} // namespace tarnwick
