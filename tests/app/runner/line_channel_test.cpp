#include "app/runner/line_channel.h"

#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

struct Collected {
  QList<QByteArray> lines;
  bool stoppedFeeding = false;
};

// Feeds `chunks` one after another and then ends the stream; "<long>" and
// "<bad utf-8>" stand for the rejections.
Collected split(const QList<QByteArray> &chunks, qsizetype max = 16) {
  LineSplitter splitter(max);
  Collected out;
  const auto sink = [&](LineSplitter::Kind kind, const QByteArray &line) {
    switch (kind) {
    case LineSplitter::Kind::line:
      out.lines << line;
      break;
    case LineSplitter::Kind::tooLong:
      out.lines << "<long>";
      break;
    case LineSplitter::Kind::malformed:
      out.lines << "<bad utf-8>";
      break;
    }
    return true;
  };
  for (const QByteArray &chunk : chunks)
    if (!splitter.feed(chunk, sink))
      out.stoppedFeeding = true;
  splitter.finish(sink);
  return out;
}

} // namespace

TEST(LineSplitter, SplitsAtEveryKindOfLineEnd) {
  EXPECT_EQ(split({"a\nb\r\nc\rd"}).lines, QList<QByteArray>({"a", "b", "c", "d"}));
  EXPECT_EQ(split({"a\r", "\nb\n"}).lines, QList<QByteArray>({"a", "b"}));
  EXPECT_EQ(split({"a\n\n", "\r\r\n"}).lines, QList<QByteArray>({"a", "", "", ""}));
  EXPECT_EQ(split({"par", "tial", "\nend"}).lines, QList<QByteArray>({"partial", "end"}));
  EXPECT_TRUE(split({""}).lines.isEmpty());
}

TEST(LineSplitter, AnOverLongLineIsDroppedAlone) {
  const auto out = split({"short\n", QByteArray(10, 'x'), QByteArray(10, 'y'), "zz\nnext\n"});
  EXPECT_EQ(out.lines, QList<QByteArray>({"short", "<long>", "next"}));
  EXPECT_FALSE(out.stoppedFeeding);
  // Up to the bound is fine.
  EXPECT_EQ(split({QByteArray(16, 'x') + "\n"}).lines, QList<QByteArray>({QByteArray(16, 'x')}));
}

TEST(LineSplitter, MalformedUtf8EndsTheStream) {
  const auto out = split({"ok\n\xff\xfe\nlater\n"});
  EXPECT_EQ(out.lines, QList<QByteArray>({"ok", "<bad utf-8>"}));
  EXPECT_TRUE(out.stoppedFeeding);
}

// Every boundary of the encoding: overlong forms, surrogates, values past
// U+10FFFF, cut-short and stray bytes, at the start and after a run of ASCII.
TEST(LineSplitter, Utf8Validation) {
  const std::pair<QByteArray, bool> cases[] = {
      {"plain ascii text, long enough for words", true},
      {QByteArray("a\0b", 3), true},
      {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {"\xc2\x80", true},             // U+0080
      {"\xdf\xbf", true},             // U+07FF
      {"\xe0\xa0\x80", true},         // U+0800
      {"\xed\x9f\xbf", true},         // U+D7FF
      {"\xee\x80\x80", true},         // U+E000
      {"\xef\xbb\xbf", true},         // byte order mark
      {"\xef\xbf\xbe", true},         // U+FFFE, a noncharacter but valid
      {"\xef\xbf\xbf", true},         // U+FFFF
      {"\xf0\x90\x80\x80", true},     // U+10000
      {"\xf4\x8f\xbf\xbf", true},     // U+10FFFF
      {"abcdefg\xc3\xa9", true},      // across the eight-byte ASCII step
      {"\xc0\x80", false},            // overlong NUL
      {"\xc1\xbf", false},            // overlong U+007F
      {"\xe0\x80\xaf", false},        // overlong slash
      {"\xe0\x9f\xbf", false},        // overlong U+07FF
      {"\xf0\x80\x80\x80", false},    // overlong NUL in four bytes
      {"\xf0\x8f\xbf\xbf", false},    // overlong U+FFFF
      {"\xf8\x88\x80\x80\x80", false}, // five-byte form
      {"\xfc\x84\x80\x80\x80\x80", false}, // six-byte form
      {"\xed\xa0\x80", false},        // U+D800
      {"\xed\xbf\xbf", false},        // U+DFFF
      {"\xed\xa0\xbd\xed\xb8\x80", false}, // a surrogate pair spelt out
      {"\xf4\x90\x80\x80", false},    // U+110000
      {"\xf5\x80\x80\x80", false},
      {"\xf7\xbf\xbf\xbf", false},
      {"\xc3", false},                // cut short
      {"\xe2\x82", false},
      {"\xf0\x9f\x98", false},
      {"\xe2\x82" "a", false},
      {"\xc3\xc3\xa9", false},
      {"\x80", false},                // stray continuation bytes
      {"\xbf", false},
      {"a\x80" "b", false},
      {"\xfe", false},
      {"\xff", false},
      {"abcdefgh\xff", false},
      {"abcdefgh\xed\xa0\x80", false},
  };
  for (const auto &[bytes, valid] : cases) {
    const auto expected = valid ? QList<QByteArray>{bytes} : QList<QByteArray>{"<bad utf-8>"};
    EXPECT_EQ(split({bytes + "\n"}, 1024).lines, expected) << bytes.toHex().constData();
  }
}

TEST(LineChannelConnect, ARelativePathIsTakenFromTheCurrentFolder) {
  QTemporaryDir dir(tarnwick::test::testRoot() + "/lc-XXXXXX");
  QLocalServer server;
  ASSERT_TRUE(server.listen(dir.filePath("rel.sock")));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  std::optional<QString> failure;
  try {
    LineChannelPtr channel = tarnwick::test::awaitTask(connectLineChannel("rel.sock", 2s));
    EXPECT_TRUE(channel->isOpen());
  } catch (const std::exception &error) {
    failure = errorText(error);
  }
  QDir::setCurrent(before);
  EXPECT_EQ(failure, std::nullopt);
}
