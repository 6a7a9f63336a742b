/*
 * Tests the text forms and lookups that TARNWICK_ENUM gives an enum, declared in a foreign
 * namespace so that unqualified calls have to find them there.
 */
#include "core/util/enum.h"

#include <gtest/gtest.h>

namespace sample {
// "or" is a reserved word in C++, hence the underscore, which the text forms drop.
#define SAMPLE_WORDS(V) V(first) V(secondWord) V(or_)
TARNWICK_ENUM(SampleWord, SAMPLE_WORDS)
} // namespace sample

namespace tarnwick {
namespace {

using sample::SampleWord;

TEST(EnumTest, TextFormsNamesAndLookups) {
  EXPECT_EQ(toString(SampleWord::secondWord), QStringLiteral("SampleWord.secondWord"));
  EXPECT_EQ(toString(SampleWord::or_), QStringLiteral("SampleWord.or"));
  EXPECT_EQ(enumName(SampleWord::or_), QStringLiteral("or"));
  EXPECT_EQ(enumFromName<SampleWord>(u"or"), SampleWord::or_);
  EXPECT_EQ(enumFromName<SampleWord>(u"first"), SampleWord::first);
  EXPECT_EQ(enumFromName<SampleWord>(u"First"), std::nullopt);
  EXPECT_EQ(enumFromName<SampleWord>(u"or_"), std::nullopt);
  EXPECT_EQ(enumValues<SampleWord>().size(), 3u);
  // A number outside the enum has an empty name.
  EXPECT_EQ(enumName(static_cast<SampleWord>(9)), QString());
}

} // namespace
} // namespace tarnwick
