/*
 * Tables of exact results for two display helpers: byte counts as short decimal units, and paths
 * with the home directory shortened to "~".
 */
#include "app/util/format.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(FormatBytes, Table) {
  // Units step by 1000 and negative counts read as zero. 999500 and 999949 stay at 999 kB instead
  // of rounding to "1000 kB"; 999950 becomes 1 MB. Terabytes are the last unit, so 1500 TB is not
  // carried further.
  const std::pair<int64_t, const char *> cases[] = {
      {-5, "0 bytes"},          {0, "0 bytes"},           {1, "1 bytes"},
      {999, "999 bytes"},       {1000, "1 kB"},           {1500, "1.5 kB"},
      {9949, "9.9 kB"},         {9999, "10 kB"},          {10000, "10 kB"},
      {999499, "999 kB"},       {999500, "999 kB"},       {999949, "999 kB"},
      {999950, "1 MB"},         {999999, "1 MB"},         {123456789, "123 MB"},
      {1250000000, "1.3 GB"},   {999600000000000, "999 TB"},
      {1500000000000000, "1500 TB"},
  };
  for (const auto &[bytes, expected] : cases)
    EXPECT_EQ(formatBytes(bytes), expected) << bytes;
}

TEST(FormatBytes, NeverAThousandOfAUnitBelowTerabytes) {
  // Walks from 999 to 1001 of each of kB, MB and GB in thousandths of the unit, across the change
  // to the next one.
  for (int64_t unit = 1000; unit <= 1000000000; unit *= 1000) {
    for (int64_t bytes = 999 * unit; bytes < 1001 * unit; bytes += unit / 1000) {
      const QString text = formatBytes(bytes);
      EXPECT_FALSE(text.startsWith("1000 ")) << bytes << " " << text.toStdString();
    }
  }
}

TEST(PrettyPath, Table) {
  struct Case {
    const char *home;
    const char *path;
    const char *expected;
  };
  // A drive-letter home matches in any case, a "/" home only exactly. The match must end at a
  // separator: "Meter" is not inside "Me". An empty home shortens nothing.
  const Case cases[] = {
      {"C:\\Users\\Me", "c:\\users\\me\\App", "~\\App"},
      {"C:\\Users\\Me", "C:\\Users\\Meter", "C:\\Users\\Meter"},
      {"C:\\Users\\Me", "C:\\Users\\Me", "~"},
      {"C:\\Users\\Me", "C:\\Users", "C:\\Users"},
      {"/home/me", "/home/me/x", "~/x"},
      {"/home/me", "/home/ME/x", "/home/ME/x"},
      {"/home/me", "/home/me", "~"},
      {"", "/home/me/x", "/home/me/x"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(prettyPath(c.path, QString(c.home)), c.expected) << c.path;
  EXPECT_EQ(prettyPath("/x", std::nullopt), "/x");
}
