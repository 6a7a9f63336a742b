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

TEST(LineSplitter, Utf8Validation) {
  const std::pair<QByteArray, bool> cases[] = {
      {"plain ascii text, long enough for words", true},
      {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {"\xc0\x80", false},         // overlong NUL
      {"\xe0\x80\xaf", false},     // overlong slash
      {"\xed\xa0\x80", false},     // surrogate
      {"\xf4\x90\x80\x80", false}, // past U+10FFFF
      {"\xe2\x82", false},         // cut short
      {"\x80", false},
      {"abcdefgh\xff", false},
  };
  for (const auto &[bytes, valid] : cases)
    EXPECT_EQ(isValidUtf8(bytes), valid) << bytes.toHex().constData();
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
