/*
 * Cuts incoming bytes into lines, whatever the sizes of the chunks they come in, and hands each to
 * a sink. The unfinished line and the state flags carry over from one `feed` to the next, and
 * `finish` delivers what is left at the end. Malformed UTF-8 ends the splitter for good, while an
 * over-long line costs only itself.
 */
#include "app/runner/line_channel.h"

#include <QUtf8StringView>

namespace tarnwick {

bool LineSplitter::emitLine(const Sink &sink) {
  // Checked on the whole line, so a character split between two chunks is not taken for malformed.
  if (!QUtf8StringView(_buffer).isValidUtf8()) {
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
    // The CR has already ended its line, so an LF right after it is swallowed, even in the next
    // chunk: `a\r` then `\nb\n` gives `a` and `b`, with no empty line between.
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
      // Tested before the append, so the buffer never exceeds the bound. With a bound of 4,
      // `abcde\nxy\n` reports one over-long line and then gives `xy`.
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
  // The tail of an over-long line was already reported, and an empty buffer means that the stream
  // ended on a terminator.
  if (_failed || _skipping || _buffer.isEmpty())
    return !_failed;
  return emitLine(sink);
}

void LineChannelDeleter::operator()(LineChannel *channel) const {
  if (!channel)
    return;
  // Closing first ends the channel at once, while the deletion waits for the event loop.
  channel->close();
  channel->deleteLater();
}

} // namespace tarnwick

#include "moc_line_channel.cpp"
