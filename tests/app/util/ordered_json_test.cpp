/*
 * Checks that JSON objects keep their members in the order they were added or read, through
 * writing, parsing and back again. One sample() serves both the byte-exact output tests and the
 * round trip, and the tables after it fix how numbers and escapes are typed and which texts are
 * refused. A failed parse gives an empty result, not an exception.
 */
#include "app/util/ordered_json.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// "z" comes before "a", so sorted output would show. The rest covers escapes, null, both empty
// containers and a double with a whole value.
OrderedJsonObject sample() {
  OrderedJsonObject inner;
  inner.set(QStringLiteral("z"), "a \"q\"\n\x01");
  inner.set(QStringLiteral("a"), OrderedJsonArray{1, true, OrderedJsonValue(), 2.5});
  inner.set(QStringLiteral("empty"), OrderedJsonObject());
  inner.set(QStringLiteral("none"), OrderedJsonArray());
  OrderedJsonObject outer;
  outer.set(QStringLiteral("schemaVersion"), 1);
  outer.set(QStringLiteral("inner"), std::move(inner));
  // Must be written as 3.0: as plain 3 it would read back as an integer and no longer equal the
  // sample.
  outer.set(QStringLiteral("whole"), 3.0);
  return outer;
}

} // namespace

TEST(OrderedJson, IndentedTextIsByteExact) {
  const QByteArray expected = "{\n"
                              "  \"schemaVersion\": 1,\n"
                              "  \"inner\": {\n"
                              "    \"z\": \"a \\\"q\\\"\\n\\u0001\",\n"
                              "    \"a\": [\n"
                              "      1,\n"
                              "      true,\n"
                              "      null,\n"
                              "      2.5\n"
                              "    ],\n"
                              "    \"empty\": {},\n"
                              "    \"none\": []\n"
                              "  },\n"
                              "  \"whole\": 3.0\n"
                              "}";
  // Empty containers stay on one line, and the text ends at the brace without a newline.
  EXPECT_EQ(toIndentedJson(sample()), expected);
  EXPECT_EQ(toJson(sample()),
            R"({"schemaVersion":1,"inner":{"z":"a \"q\"\n\u0001","a":[1,true,null,2.5],"empty":{},"none":[]},"whole":3.0})");
}

TEST(OrderedJson, ParsingKeepsFileOrderAndReadsBackWhatWasWritten) {
  EXPECT_EQ(parseOrderedJson(toIndentedJson(sample())), OrderedJsonValue(sample()));
  EXPECT_EQ(parseOrderedJson(toJson(sample())), OrderedJsonValue(sample()));

  // A repeated key keeps its first place and takes the last value.
  const auto repeated = parseOrderedJson(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(repeated);
  const auto &members = repeated->as<OrderedJsonObject>()->entries();
  ASSERT_EQ(members.size(), 2u);
  // "b" was first in the text, so it stays first although its value 3 came after "a".
  EXPECT_EQ(members.front().first, "b");
  EXPECT_EQ(members.front().second, OrderedJsonValue(3));
  EXPECT_EQ(members.back().first, "a");
}

TEST(OrderedJson, NumbersAndEscapes) {
  const std::pair<const char *, OrderedJsonValue> cases[] = {
      {"1", 1},
      {"-0", 0},
      {"1.0", 1.0},
      {"2e2", 200.0},
      {"99999999999999999999", 1e20},
      {"9223372036854775807", std::int64_t(9223372036854775807)},
      {R"("\u00e9\/\t\ud83d\ude00")", QString::fromUtf8("\u00e9/\t\U0001F600")},
      {"\" \xc3\xa9 \"", QString::fromUtf8(" \u00e9 ")},
  };
  for (const auto &[text, expected] : cases) {
    const auto parsed = parseOrderedJson(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, expected) << text;
    // Compares the stored type as well, so that an integer 1 cannot pass for 1.0.
    EXPECT_EQ(parsed->index(), expected.index()) << text;
  }
}

TEST(OrderedJson, MalformedTextGivesNone) {
  const char *cases[] = {
      "",           "{",          "[1,]",      "{\"a\":1,}", "01",        "-",      "1.",
      "1e",         "+1",         "1e999",     "\"a\nb\"",   "\"\\x\"",   "\"\\u12g4\"",
      "\"\\u-123\"", "tru",       "nul",       "{a:1}",      "[1] 2",     "'a'",    "{\"a\" 1}",
      "\"\xff\"",
  };
  for (const char *text : cases)
    EXPECT_FALSE(parseOrderedJson(text)) << text;

  // Nesting is accepted to a depth of exactly 512; one level more is refused, although the
  // brackets match.
  EXPECT_TRUE(parseOrderedJson(QByteArray(512, '[') + QByteArray(512, ']')));
  EXPECT_FALSE(parseOrderedJson(QByteArray(513, '[') + QByteArray(513, ']')));
}
