/*
 * Checks that the engine's standard codec turns value trees, method calls and replies into bytes
 * and back without loss, that it lays them out exactly as expected on the wire, and that it
 * answers malformed input with CodecError. One nested sample tree feeds the round trips, the
 * truncation tests and the random corruptions, so a single message exercises several kinds of
 * value at once. Method calls and reply envelopes are built from the same encoded values and get
 * their own malformed cases. The last test decodes hostile counts in a child process under a
 * memory cap, since that limit must not reach the other tests.
 */
#include "engine/standard_codec.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

using namespace tarnwick::engine;

namespace {

EncodableValue sampleTree() {
  EncodableMap inner{{QStringLiteral("flag"), EncodableValue(false)},
                     {QStringLiteral("none"), EncodableValue()}};
  EncodableList list{EncodableValue(std::int32_t(-7)), EncodableValue(QStringLiteral("ü✓")),
                     EncodableValue(inner), EncodableValue(EncodableList{})};
  // The byte array is given its length because it starts with a zero byte; read as a C string it
  // would be empty.
  return EncodableValue(EncodableMap{{QStringLiteral("list"), EncodableValue(list)},
                                     {QStringLiteral("bytes"), EncodableValue(QByteArray("\0\1\2", 3))},
                                     {QStringLiteral("pi"), EncodableValue(3.25)},
                                     {QStringLiteral("big"), EncodableValue(std::int64_t(1) << 40)}});
}

} // namespace

TEST(StandardMessageCodec, RoundTripsEveryKind) {
  // The list has 254 elements because that is the first count that no longer fits the one-byte
  // size form. The 70000 bytes exceed 65535, the most a two-byte size can hold.
  const std::vector<EncodableValue> values = {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(false),
      EncodableValue(std::int32_t(0)),
      EncodableValue(std::numeric_limits<std::int32_t>::min()),
      EncodableValue(std::int64_t(5)), // stays a 64-bit value though it fits in 32
      EncodableValue(std::numeric_limits<std::int64_t>::max()),
      EncodableValue(-0.5),
      EncodableValue(std::numeric_limits<double>::infinity()),
      EncodableValue(QString()),
      EncodableValue(QString(300, QLatin1Char('x'))),    // two-byte size
      EncodableValue(QStringLiteral("\uFEFFkept")),
      EncodableValue(QString::fromUtf8("\xF0\x9F\x98\x80 four bytes")), // ends no sequence early
      EncodableValue(QByteArray(70000, '\x7f')),         // four-byte size
      EncodableValue(EncodableList(254, EncodableValue(true))),
      sampleTree(),
  };
  for (const auto &value : values) {
    const QByteArray bytes = StandardMessageCodec::encode(value);
    EXPECT_EQ(StandardMessageCodec::decode(bytes), value) << value.debugString().toStdString();
  }
}

TEST(StandardMessageCodec, MatchesTheWireLayout) {
  // Tag, little-endian payload; a double is aligned to 8 from the message start.
  EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(std::int32_t(1))).toHex(), "0301000000");
  // Tag 07, size 02, then the UTF-8 bytes 68 69.
  EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(QStringLiteral("hi"))).toHex(), "07026869");
  // The list tag, the count 01 and the double's tag 06 take offsets 0 to 2, so five zero bytes
  // follow before the payload starts at offset 8. Without that padding, 1.0 would sit at offset 3.
  EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(EncodableList{EncodableValue(1.0)})).toHex(),
            "0c01060000000000" "000000000000f03f");
  // A size of 254 is written as the marker fe followed by the 16-bit value fe 00, so the marker
  // can't be mistaken for a one-byte size.
  EXPECT_EQ(StandardMessageCodec::encode(EncodableValue(QString(254, QLatin1Char('a')))).left(4).toHex(),
            "07fefe00");
}

TEST(StandardMessageCodec, RejectsMalformedBytes) {
  // Most inputs break one rule. The short string claims five bytes and brings three; the huge list
  // claims 0x7fffffff elements and brings none. In the deep nesting, each pair of 0c bytes reads
  // as a list tag and a count of 12, which describes lists nested 50,000 deep; this has to end in
  // CodecError, not in an exhausted stack.
  const std::vector<std::pair<const char *, QByteArray>> cases = {
      {"empty", QByteArray()},
      {"unknown tag", QByteArray::fromHex("63")},
      {"typed list tag", QByteArray::fromHex("0900")},
      {"short int32", QByteArray::fromHex("030100")},
      {"short string", QByteArray::fromHex("0705616263")},
      {"huge list count", QByteArray::fromHex("0cffffffff7f")},
      {"non-text map key", QByteArray::fromHex("0d01030100000000")},
      {"repeated map key", QByteArray::fromHex("0d02070161000701610000")},
      {"invalid utf-8", QByteArray::fromHex("0702c328")},
      {"utf-8 cut at the text's end", QByteArray::fromHex("070261c3")},
      {"utf-8 three-byte sequence cut", QByteArray::fromHex("0702e282")},
      {"overlong utf-8", QByteArray::fromHex("0702c0af")},
      {"utf-8 encoded surrogate", QByteArray::fromHex("0703eda080")},
      {"trailing byte", QByteArray::fromHex("0000")},
      {"deep nesting", QByteArray(100000, '\x0c') + QByteArray(1, '\x01')},
  };
  for (const auto &[name, bytes] : cases)
    EXPECT_THROW(StandardMessageCodec::decode(bytes), CodecError) << name;
}

TEST(StandardMessageCodec, EveryTruncationAndRandomInputFailsCleanly) {
  const QByteArray full = StandardMessageCodec::encode(sampleTree());
  // Stops short of the full size, because the whole message is valid. Each shorter prefix, the
  // empty one included, lacks something that the outer map's count promises.
  for (qsizetype n = 0; n < full.size(); ++n)
    EXPECT_THROW(StandardMessageCodec::decode(full.left(n)), CodecError) << n;

  // Random bytes and random corruptions of a valid message: decoding either
  // fails with CodecError or yields a value that survives its own round trip.
  QRandomGenerator random(20261215);
  // The fixed seed gives the same inputs on each run, so a failing round can be repeated. Even
  // rounds use pure noise; odd rounds damage a valid message, which gets deeper into the decoder
  // than noise usually does.
  for (int round = 0; round < 20000; ++round) {
    QByteArray bytes;
    if (round % 2 == 0) {
      bytes.resize(random.bounded(1, 40));
      for (auto &b : bytes)
        b = char(random.bounded(256));
    } else {
      bytes = full;
      // The upper bound is exclusive, so one to three bytes are overwritten. A write may hit the
      // same place twice or put back the same value.
      for (int flips = random.bounded(1, 4); flips > 0; --flips)
        bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
    }
    try {
      const EncodableValue value = StandardMessageCodec::decode(bytes);
      const QByteArray canonical = StandardMessageCodec::encode(value);
      // Compares encoded bytes instead of values, since a random double may be NaN, which doesn't
      // compare equal to itself. The input isn't the reference either: only the re-encoded form
      // has to be stable.
      EXPECT_EQ(StandardMessageCodec::encode(StandardMessageCodec::decode(canonical)), canonical)
          << bytes.toHex().toStdString();
    } catch (const CodecError &) {
    }
  }
}

TEST(StandardMethodCodec, CallsAndEnvelopesRoundTrip) {
  const MethodCall call{QStringLiteral("show"), sampleTree()};
  const MethodCall decoded = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
  EXPECT_EQ(decoded.method, call.method);
  EXPECT_EQ(decoded.arguments, call.arguments);

  const auto success = StandardMethodCodec::decodeResponse(
      StandardMethodCodec::encodeResponse(MethodResponse::success(EncodableValue(std::int32_t(3)))));
  EXPECT_EQ(success.kind, MethodResponse::Kind::success);
  EXPECT_EQ(success.value, EncodableValue(std::int32_t(3)));

  const auto error = StandardMethodCodec::decodeResponse(StandardMethodCodec::encodeResponse(
      MethodResponse::error(QStringLiteral("bad_arguments"), QStringLiteral("Expected a map."),
                            EncodableValue(true))));
  EXPECT_EQ(error.kind, MethodResponse::Kind::error);
  EXPECT_EQ(error.code, QStringLiteral("bad_arguments"));
  EXPECT_EQ(error.message, QStringLiteral("Expected a map."));
  EXPECT_EQ(error.details, EncodableValue(true));

  // An empty reply is how "not implemented" is expressed, so the decoder has to accept it before
  // looking for an envelope byte.
  const QByteArray notImplemented = StandardMethodCodec::encodeResponse(MethodResponse::notImplemented());
  EXPECT_TRUE(notImplemented.isEmpty());
  EXPECT_EQ(StandardMethodCodec::decodeResponse(notImplemented).kind, MethodResponse::Kind::notImplemented);
}

TEST(StandardMethodCodec, RejectsMalformedCallsAndReplies) {
  // The method name is an int32 here; the next case has the name "a" but no arguments value.
  EXPECT_THROW(StandardMethodCodec::decodeMethodCall(QByteArray::fromHex("030100000000")), CodecError);
  EXPECT_THROW(StandardMethodCodec::decodeMethodCall(QByteArray::fromHex("070161")), CodecError);
  EXPECT_THROW(StandardMethodCodec::decodeResponse(QByteArray::fromHex("02")), CodecError);
  // A success envelope without its value. The two cases after it are complete error envelopes
  // whose code, then whose message, is an int32 instead of text.
  EXPECT_THROW(StandardMethodCodec::decodeResponse(QByteArray::fromHex("00")), CodecError);
  EXPECT_THROW(StandardMethodCodec::decodeResponse(QByteArray::fromHex("0103010000000000")), CodecError);
  EXPECT_THROW(StandardMethodCodec::decodeResponse(QByteArray::fromHex("01070178030100000000")), CodecError);
  const QByteArray error = StandardMethodCodec::encodeResponse(
      MethodResponse::error(QStringLiteral("c"), QStringLiteral("m"), sampleTree()));
  // Starts at 1 because the empty prefix is a valid "not implemented" reply.
  for (qsizetype n = 1; n < error.size(); ++n)
    EXPECT_THROW(StandardMethodCodec::decodeResponse(error.left(n)), CodecError) << n;
}

namespace {

// Decodes `bytes` with the address space capped at what the process holds
// plus `room`; ends the process with 0 when decoding failed with CodecError.
[[noreturn]] void decodeWithinRoom(const QByteArray &bytes, rlim_t room) {
  // The first number in statm is the total size of the address space, counted in pages, hence the
  // multiplication by the page size below.
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit cap{};
  cap.rlim_cur = cap.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + room;
  setrlimit(RLIMIT_AS, &cap);
  try {
    StandardMessageCodec::decode(bytes);
  } catch (const CodecError &) {
    // Leaves at once, without destructors or exit handlers, which might need memory that the cap
    // now denies.
    std::_Exit(0);
  } catch (...) {
  }
  // Reached when decoding succeeded or threw something else, such as std::bad_alloc when the cap
  // was hit.
  std::_Exit(1);
}

} // namespace

TEST(StandardMessageCodecDeathTest, CountsClaimedByNestedListsReserveNoMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#endif
  // Every level claims as many elements as the message has bytes left; the
  // padding makes each claim pass the length check. Memory may follow what
  // is actually decoded, never what is claimed.
  constexpr int levels = 200;
  constexpr qsizetype padding = 1 << 20;
  QByteArray bytes;
  for (int level = 0; level < levels; ++level) {
    bytes.append('\x0c');
    bytes.append('\xff');
    char claimed[4];
    // Each list header takes 6 bytes: tag, marker ff and a 32-bit count. The outermost level
    // therefore claims 1048576 + 6 * 199 = 1049770 elements and the innermost 1048576. Reserving
    // for all 200 levels would mean about 210 million elements, over 1.5 GiB even at 8 bytes each,
    // against 512 MiB of room.
    qToLittleEndian(quint32(padding + 6 * (levels - level - 1)), claimed);
    bytes.append(claimed, 4);
  }
  // Zero bytes decode as nulls. The innermost list could use up all of them, which leaves the
  // lists around it short of elements, so the message is malformed and CodecError is the expected
  // end.
  bytes.append(QByteArray(padding, '\x00'));
  // Room for the decoded nulls, far from levels times the claims.
  EXPECT_EXIT(decodeWithinRoom(bytes, rlim_t(512) << 20), testing::ExitedWithCode(0), "");
}
