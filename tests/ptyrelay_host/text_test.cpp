/*
 * Pins how UTF-8 arguments and environment entries become a quoted UTF-16 command line and a
 * NUL-separated block, and that null or ill-formed input gives no result at all.
 */
#include "ptyrelay_host/core/text.h"

#include <gtest/gtest.h>

namespace ptyrelay {
namespace {

std::u16string quoteOne(std::u16string_view text) {
  std::u16string line;
  quoteArgument(line, text);
  return line;
}

// Backslashes double only in front of a quote: two before an inner quote become five, the fifth
// escaping the quote, and a trailing one becomes two because the closing quote follows it.
TEST(CommandLineQuoting, FollowsTheRunTimeSplittingRules) {
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"two words", u"\"two words\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"trailing\\", u"\"trailing\\\\\""},
      {u"two\\\\\"quote", u"\"two\\\\\\\\\\\"quote\""},
      {u"C:\\Program Files\\x", u"\"C:\\Program Files\\x\""},
      {u"", u"\"\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(quoteOne(c.in), c.out);
}

TEST(CommandLineQuoting, BuildsTheWholeLine) {
  EXPECT_EQ(buildCommandLine("cmd.exe", nullptr, 0), u"\"cmd.exe\"");
  const char *const argv[] = {"/c", "echo \xc3\xa9", nullptr};
  EXPECT_EQ(buildCommandLine("cmd.exe", argv, 2), u"\"cmd.exe\" \"/c\" \"echo \u00e9\"");
  EXPECT_FALSE(buildCommandLine(nullptr, nullptr, 0));
  EXPECT_FALSE(buildCommandLine("x", nullptr, 1));
  EXPECT_FALSE(buildCommandLine("x", argv, -1));
  const char *const withNull[] = {nullptr};
  EXPECT_FALSE(buildCommandLine("x", withNull, 1));
  const char *const invalid[] = {"\xff"};
  EXPECT_FALSE(buildCommandLine("x", invalid, 1));
}

TEST(EnvironmentBlock, KeepsTheGivenOrder) {
  const char *const env[] = {"B=2", "A=1"};
  // Nine units: three for each entry, a NUL after each, and one more NUL to end the block. The
  // explicit length keeps the embedded NULs.
  EXPECT_EQ(buildEnvironmentBlock(env, 2), std::u16string(u"B=2\0A=1\0\0", 9));
  EXPECT_EQ(buildEnvironmentBlock(nullptr, 0), std::u16string(u"\0\0", 2));
  const char *const invalid[] = {"A=\xed\xa0\x80"};
  EXPECT_FALSE(buildEnvironmentBlock(invalid, 1));
}

TEST(Utf8, ConversionIsStrict) {
  EXPECT_EQ(utf8ToUtf16("a\xc3\xa9\xf0\x9f\x98\x80"), u"a\u00e9\U0001F600");
  // Among these are two overlong slashes, a surrogate and a value past U+10FFFF.
  for (const char *bad : {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                          "\xc3", "\xe2\x82"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(utf8ToUtf16(bad));
    EXPECT_FALSE(isValidUtf8(bad));
  }
  EXPECT_FALSE(utf8ToUtf16(nullptr));
}

} // namespace
} // namespace ptyrelay
