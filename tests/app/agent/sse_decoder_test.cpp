/*
 * Feeds event streams to SseDecoder and compares the objects that come out, first for fixed blocks
 * and limits, then for random streams. RandomStream builds objects, writes them as blocks and
 * picks cut points; feedPieces plays a stream back in those pieces. The rule behind the random
 * tests is that the result depends on the bytes alone and not on how they are split.
 */
#include "app/agent/sse_decoder.h"

#include <gtest/gtest.h>

#include <QList>

#include <random>

namespace tarnwick {
namespace {

// The cuts are offsets into the stream, ascending and within its size: {2, 5} on 8 bytes feeds
// bytes 0-1, 2-4 and 5-7. The last piece is fed after the loop, so no cuts means the whole stream
// at once.
std::vector<OrderedJsonObject> feedPieces(const QByteArray &stream, const std::vector<qsizetype> &cuts) {
  SseDecoder decoder;
  std::vector<OrderedJsonObject> out;
  qsizetype from = 0;
  for (qsizetype cut : cuts) {
    for (auto &object : decoder.feed(QByteArrayView(stream).sliced(from, cut - from)))
      out.push_back(std::move(object));
    from = cut;
  }
  for (auto &object : decoder.feed(QByteArrayView(stream).sliced(from)))
    out.push_back(std::move(object));
  return out;
}

std::vector<OrderedJsonObject> feedWhole(const QByteArray &stream) { return feedPieces(stream, {}); }

OrderedJsonObject object(std::initializer_list<std::pair<const char *, OrderedJsonValue>> members) {
  OrderedJsonObject out;
  for (const auto &[key, value] : members)
    out.set(QString::fromUtf8(key), value);
  return out;
}

struct BlockCase {
  const char *name;
  QByteArray stream;
  std::vector<OrderedJsonObject> expected;
};

TEST(SseDecoderTest, ParsesBlocksAsTheFormatSays) {
  // A block ends at two line feeds in a row. The bytes of "crlf crlf" hold no such pair, so both
  // data lines fall into one block, whose joined text is not a single object, and nothing comes
  // out. In "crlf lines" the extra line feed after the last CRLF makes the pair. The unterminated
  // block has just one and stays pending.
  const std::vector<BlockCase> cases = {
      {"one event", "data: {\"type\":\"a\"}\n\n", {object({{"type", "a"}})}},
      {"two data lines hold halves", "data: {\"type\":\ndata:\"a\"}\n\n", {object({{"type", "a"}})}},
      {"comments only", ": keep-alive\n: more\n\n", {}},
      {"crlf lines", "data: {\"b\":1}\r\nid: 4\r\n\n", {object({{"b", 1}})}},
      {"crlf crlf separates nothing", "data: {\"b\":1}\r\n\r\ndata: {\"c\":2}\n\n", {}},
      {"other fields ignored", "event: x\nid: 1\nretry: 5\ndata:{\"d\":true}\n\n", {object({{"d", true}})}},
      {"no data line", "event: x\n\n", {}},
      {"not an object", "data: [1,2]\n\ndata: 3\n\ndata: {bad\n\n", {}},
      {"order kept", "data: {\"z\":1,\"a\":2}\n\n", {object({{"z", 1}, {"a", 2}})}},
      {"unterminated last block", "data: {\"a\":1}\n\ndata: {\"b\":2}\n", {object({{"a", 1}})}},
      {"broken utf-8 becomes replacement", "data: {\"t\":\"\xff\"}\n\n", {object({{"t", "\xef\xbf\xbd"}})}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(feedWhole(c.stream), c.expected) << c.name;
}

TEST(SseDecoderTest, NestingDeeperThanTheLimitYieldsNothing) {
  // The object is the first level and the arrays make up the rest: depth 3 gives {"a":[[1]]}.
  auto nested = [](int depth) {
    QByteArray json = "{\"a\":";
    json += QByteArray(depth - 1, '[') + "1" + QByteArray(depth - 1, ']') + "}";
    return "data: " + json + "\n\n";
  };
  EXPECT_EQ(feedWhole(nested(SseDecoder::kMaxJsonDepth)).size(), 1u);
  EXPECT_TRUE(feedWhole(nested(SseDecoder::kMaxJsonDepth + 1)).empty());
}

TEST(SseDecoderTest, OversizedBlockIsDroppedUpToTheNextOne) {
  SseDecoder decoder;
  const QByteArray piece(1024 * 1024, 'x');
  EXPECT_TRUE(decoder.feed("data: {\"big\":\"").empty());
  for (int i = 0; i < 17; ++i)
    EXPECT_TRUE(decoder.feed(piece).empty());
  // The first pair after the drop ends the dropped block, even split in two.
  EXPECT_TRUE(decoder.feed("\"}\n").empty());
  // The leading line feed pairs with the one that ended the last feed. A decoder that forgot that
  // one would end the drop only at the next pair and lose this object as well.
  const auto after = decoder.feed("\ndata: {\"next\":1}\n\n");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], object({{"next", 1}}));
}

// Random streams: every split of a valid stream gives the same objects, and
// random or mangled bytes never crash the decoder.
class RandomStream {
public:
  // The same seed repeats the same run within one build, so the seed in a failure message is
  // enough to replay it.
  explicit RandomStream(unsigned seed) : _rng(seed) {}

  // Gives 0 to n - 1; n must be at least 1, as the distribution needs a range that is not empty.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }

  QString text() {
    static const char32_t alphabet[] = {U'a', U'Z', U'0', U' ', U'"', U'\\', U'\n', U'\r', U'\t',
                                        U':', U'{', U'é', U'Ж', U'\u2028', U'😀', U'\x01'};
    QString out;
    const int n = below(12);
    for (int i = 0; i < n; ++i) {
      const char32_t c = alphabet[below(std::size(alphabet))];
      out.append(QString::fromUcs4(&c, 1));
    }
    return out;
  }

  OrderedJsonValue value(int depth) {
    // Beyond depth 2 only the four plain kinds are left, which ends the recursion. Starting from
    // memberObject(0), objects and arrays nest at most four deep.
    switch (below(depth > 2 ? 4 : 6)) {
    case 0: return OrderedJsonValue(std::int64_t(below(1 << 30)) - (1 << 29));
    case 1: return text();
    case 2: return bool(below(2));
    case 3: return OrderedJsonValue();
    case 4: {
      OrderedJsonArray array;
      for (int i = below(4); i > 0; --i)
        array.push_back(value(depth + 1));
      return array;
    }
    default: return memberObject(depth + 1);
    }
  }

  OrderedJsonObject memberObject(int depth) {
    OrderedJsonObject out;
    // Two texts may be equal, the empty one above all, so the object can have fewer members than
    // rounds. The blocks are written from the finished object and agree with it.
    for (int i = below(5); i > 0; --i)
      out.set(text(), value(depth));
    return out;
  }

  // One block: each member on its own data line, with noise around it.
  QByteArray block(const OrderedJsonObject &object) {
    const char *eol = below(2) ? "\r\n" : "\n";
    QByteArray out;
    if (below(3) == 0)
      out += QByteArray(": comment ") + eol;
    if (below(3) == 0)
      out += QByteArray("event: message") + eol;
    QList<QByteArray> members;
    for (const auto &[key, value] : object.entries())
      members.append(toJson(key) + ':' + toJson(value));
    if (members.isEmpty()) {
      out += QByteArray("data: {}") + eol;
    } else {
      for (qsizetype i = 0; i < members.size(); ++i) {
        // Line breaks between members are valid JSON, so the joined lines parse again: two members
        // give {"a":1, on one line and "b":2} on the next.
        const QByteArray line = (i == 0 ? "{" : "") + members[i] + (i + 1 == members.size() ? "}" : ",");
        out += QByteArray(below(2) ? "data: " : "data:") + line + eol;
      }
    }
    return out + "\n";
  }

  std::vector<qsizetype> cuts(qsizetype size) {
    std::vector<qsizetype> out;
    qsizetype at = 0;
    while (size > 0) {
      // Steps are 1 to 40 bytes, and in about one of four cases 1 to 3, which also cuts inside
      // line ends and characters. A step is at least 1, so the cuts ascend as feedPieces needs.
      at += 1 + below(below(4) == 0 ? 3 : 40);
      if (at >= size)
        break;
      out.push_back(at);
    }
    return out;
  }

private:
  std::mt19937 _rng;
};

TEST(SseDecoderTest, AnySplitOfAValidStreamGivesTheSameObjects) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    RandomStream random(seed);
    std::vector<OrderedJsonObject> expected;
    QByteArray stream;
    for (int i = random.below(8); i >= 0; --i) {
      expected.push_back(random.memberObject(0));
      stream += random.block(expected.back());
    }
    // The unsplit stream is checked first, so a failure further down points to the splitting.
    ASSERT_EQ(feedWhole(stream), expected) << "seed " << seed;
    for (int round = 0; round < 5; ++round)
      ASSERT_EQ(feedPieces(stream, random.cuts(stream.size())), expected) << "seed " << seed;
  }
}

TEST(SseDecoderTest, RandomBytesNeverCrash) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    RandomStream random(seed);
    QByteArray stream;
    for (int i = random.below(6); i >= 0; --i)
      stream += random.block(random.memberObject(0));
    // Mangle a valid stream, then append raw noise biased towards the framing bytes.
    for (int i = random.below(10); i > 0 && !stream.isEmpty(); --i)
      stream[random.below(int(stream.size()))] = char(random.below(256));
    static const char noise[] = {'\n', '\r', ':', '{', '"', 'd', char(0xf0), char(0x9f), char(0x80)};
    for (int i = random.below(200); i > 0; --i)
      stream += random.below(2) ? noise[random.below(std::size(noise))] : char(random.below(256));
    const auto whole = feedWhole(stream);
    // What comes out of broken bytes is not fixed here, only that pieces and whole agree.
    EXPECT_EQ(feedPieces(stream, random.cuts(stream.size())), whole) << "seed " << seed;
  }
}

} // namespace
} // namespace tarnwick
