#pragma once

#include "app/util/ordered_json.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace tarnwick {

// Server-sent events as JSON objects. Bytes go in as they arrive; each block
// ended by "\n\n" gives at most one object: its "data:" lines (leading white
// space removed) joined by "\n" and read as JSON. Framing works on bytes, so
// a character split between pieces stays whole; each block is decoded on its
// own with replacement characters. A block that grows past `kMaxBlockBytes`
// without its end is dropped up to the next one.
class SseDecoder {
public:
  static constexpr qsizetype kMaxBlockBytes = 16 * 1024 * 1024;
  static constexpr int kMaxJsonDepth = 256;

  std::vector<OrderedJsonObject> feed(QByteArrayView bytes);

  // The object of one block (without its "\n\n"), or none.
  static std::optional<OrderedJsonObject> parseBlock(QByteArrayView block);

private:
  QByteArray _buffer;
  // Where the next search for "\n\n" begins: every earlier pair was checked.
  qsizetype _searchFrom = 0;
  // Bytes of an oversized block thrown away so far.
  qsizetype _dropped = 0;
  bool _dropping = false;
};

} // namespace tarnwick
