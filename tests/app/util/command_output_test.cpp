/*
 * Checks how raw command output is turned into the lines a terminal would show, and which part of
 * those lines is quoted when a command fails.
 */
#include "app/util/command_output.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(CommandOutputLines, TerminalView) {
  struct Case {
    const char *output;
    QStringList expected;
  };
  // A carriage return starts the line over, so "10%\r50%\r100%\r" leaves "100%". Trailing blanks
  // go but indentation stays; several empty lines become one, and those at either end vanish. A
  // line of colour codes alone counts as empty.
  const Case cases[] = {
      {"\x1b[32mok\x1b[0m\r\n\r\n\r\nnext\n\n", {"ok", "", "next"}},
      {"10%\r50%\r100%\r", {"100%"}},
      {"a   \nb\t\n", {"a", "b"}},
      {"a\n   \nb", {"a", "", "b"}},
      {"\n\n  \nfirst", {"first"}},
      {"  indented", {"  indented"}},
      {"\r\r\n", {}},
      {"", {}},
      {"x\n\x1b[1;31m\x1b[0m\ny", {"x", "", "y"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(commandOutputLines(QString::fromUtf8(c.output)), c.expected) << c.output;
}

TEST(FailureExcerpt, StartsBeforeTheFirstErrorOrKeepsTheTail) {
  const auto numbered = [](int n) {
    QStringList lines;
    for (int i = 1; i <= n; ++i)
      lines << QString::number(i);
    return lines;
  };
  const auto range = [](int from, int to) {
    QStringList lines;
    for (int i = from; i <= to; ++i)
      lines << QString::number(i);
    return lines.join('\n');
  };
  const auto withLine = [&](int at, const QString &text) {
    QStringList lines = numbered(30);
    lines[at - 1] = text;
    return lines;
  };

  EXPECT_EQ(failureExcerpt(numbered(30)), range(11, 30));
  EXPECT_EQ(failureExcerpt(numbered(5)), range(1, 5));
  EXPECT_EQ(failureExcerpt(withLine(2, "Error: x")).count('\n'), 29);
  QStringList tenth = withLine(10, "FATAL: broken");
  EXPECT_EQ(failureExcerpt(tenth), tenth.mid(7).join('\n'));
  // Neither "3 errors:" nor "terror:" marks an error, so the last 20 lines are taken.
  EXPECT_EQ(failureExcerpt(withLine(10, "3 errors: found")), range(11, 30));
  EXPECT_EQ(failureExcerpt(withLine(10, "terror: x")), range(11, 30));
  EXPECT_EQ(failureExcerpt({}), "");
}
