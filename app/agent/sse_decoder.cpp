/*
 * Cuts a byte stream into blocks and turns those that hold a JSON object into values. feed appends
 * to the buffer, hands finished blocks to parseBlock, and carries the rest, with the search
 * position and the drop state, into the next call. Pieces must therefore be fed in order, to one
 * decoder per stream.
 */
#include "app/agent/sse_decoder.h"

#include "app/agent/logging_p.h"

#include <QString>

Q_LOGGING_CATEGORY(agentLog, "tarnwick.agent")

namespace tarnwick {

std::vector<OrderedJsonObject> SseDecoder::feed(QByteArrayView bytes) {
  std::vector<OrderedJsonObject> out;
  _buffer.append(bytes);
  qsizetype start = 0;
  for (;;) {
    const qsizetype end = _buffer.indexOf("\n\n", _searchFrom);
    if (end < 0)
      break;
    if (_dropping) {
      qCWarning(agentLog).noquote() << "Dropped an event of" << (_dropped + end - start)
                                    << "bytes: longer than" << kMaxBlockBytes;
      _dropping = false;
      _dropped = 0;
    } else if (auto object = parseBlock(QByteArrayView(_buffer).sliced(start, end - start))) {
      out.push_back(std::move(*object));
    }
    start = end + 2;
    _searchFrom = start;
  }
  // Keep one byte back: it may be the first "\n" of the next pair.
  _searchFrom = std::max(start, _buffer.size() - 1);
  // Past the limit only the last byte is kept, until the block ends.
  if (_dropping || _buffer.size() - start > kMaxBlockBytes) {
    const qsizetype drop = std::max<qsizetype>(0, _buffer.size() - start - 1);
    _dropping = true;
    _dropped += drop;
    start += drop;
  }
  // Finished blocks are cut off once per call, after the loop, because start and end index the
  // buffer as it stood. The search position moves back by the same amount.
  if (start > 0) {
    _buffer.remove(0, start);
    _searchFrom -= start;
  }
  return out;
}

std::optional<OrderedJsonObject> SseDecoder::parseBlock(QByteArrayView block) {
  const QString text = QString::fromUtf8(block);
  // Most blocks hold one data line: it is read in place.
  QStringView single;
  QString joined;
  int lines = 0;
  qsizetype from = 0;
  // The <= also visits an empty last line; from then becomes size + 1, which ends the loop.
  while (from <= text.size()) {
    qsizetype to = text.indexOf(u'\n', from);
    if (to < 0)
      to = text.size();
    QStringView line = QStringView(text).sliced(from, to - from);
    from = to + 1;
    if (line.endsWith(u'\r'))
      line.chop(1);
    if (!line.startsWith(u"data:"))
      continue;
    line = line.sliced(5);
    qsizetype skip = 0;
    while (skip < line.size() && line[skip].isSpace())
      ++skip;
    line = line.sliced(skip);
    if (++lines == 1) {
      single = line;
      continue;
    }
    if (lines == 2)
      joined = single.toString();
    // The lines data: { and data: "a":1} become {, a line break and "a":1}.
    joined.append(u'\n');
    joined.append(line);
  }
  if (lines == 0)
    return std::nullopt;
  auto value = parseOrderedJson(lines == 1 ? single : QStringView(joined), kMaxJsonDepth);
  if (!value)
    return std::nullopt;
  // An array, a number or other JSON that is no object is dropped without a log line.
  if (auto *object = std::get_if<OrderedJsonObject>(&*value))
    return std::move(*object);
  return std::nullopt;
}

} // namespace tarnwick
