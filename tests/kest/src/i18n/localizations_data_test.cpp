/*
 * Checks how a texts object answers, by string key through [] and by the accessors of input(), and
 * that both ways agree in every locale. A key missing from the locale's table is answered in
 * English, and a key unknown to both gives an empty optional. Objects come from built, which loads
 * the unit first, or from a plain KestLocalizationsData that serves as the English reference.
 */
#include "kest/src/i18n/localizations_data.h"

#include "tests/kest/src/i18n/i18n_test_support.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace kest;
using kest::test::built;

namespace {

// Wraps the expected text so it compares with the optional that [] returns; a missing key then
// differs from every text, even an empty one.
std::optional<QString> some(const char16_t *text) { return QString::fromUtf16(text); }

} // namespace

TEST(KestLocalizationsData, EnglishObjectAnswersEveryKey) {
  const KestLocalizationsData english;
  EXPECT_EQ(english[u"input.cut"], some(u"Cut"));
  EXPECT_EQ(english[u"pagination.page"], some(u"Page"));
  EXPECT_EQ(english[u"command.noResults"], some(u"No results found."));
  EXPECT_EQ(english.input().cut(), u"Cut");
  EXPECT_EQ(english.input().selectAll(), u"Select All");
  EXPECT_EQ(english.meta().flatMapFunction, detail::kestFlatLookup(KestLocale::en));
}

TEST(KestLocalizationsData, LocaleObjectFallsBackToEnglishForKeysItLacks) {
  const auto german = built(KestLocale::de);
  ASSERT_TRUE(dynamic_cast<const KestLocalizationsDataDe *>(german.get()));
  const KestLocalizationsData &data = *german;
  EXPECT_EQ(data[u"input.copy"], some(u"Kopieren"));
  EXPECT_EQ(data[u"pagination.next"], some(u"Next"));
  EXPECT_EQ(data[u"empty.title"], some(u"No results"));
  EXPECT_EQ(data[u"command.noResults"], some(u"No results found."));

  // The locale's own record knows only its eleven keys; [] reaches English
  // through the base part's record.
  EXPECT_FALSE(data.meta().flatMapFunction(u"pagination.previous"));
  EXPECT_EQ(data[u"pagination.previous"], some(u"Previous"));
}

TEST(KestLocalizationsData, AccessorsAgreeWithTheIndexOperatorInEveryLocale) {
  const KestLocalizationsData english;
  for (KestLocale locale : kestLocaleValues()) {
    const auto data = built(locale);
    const auto &input = data->input();
    const std::string code = kestLocaleLanguageCode(locale).toStdString();
    EXPECT_EQ((*data)[u"input.cut"], input.cut()) << code;
    EXPECT_EQ((*data)[u"input.copy"], input.copy()) << code;
    EXPECT_EQ((*data)[u"input.paste"], input.paste()) << code;
    EXPECT_EQ((*data)[u"input.selectAll"], input.selectAll()) << code;
    for (const char16_t *key : {u"empty.title", u"command.noResults", u"pagination.previous",
                                u"pagination.next", u"pagination.morePages", u"pagination.page"})
      EXPECT_EQ((*data)[key], english[key]) << code;
    // Near misses: a group name alone, another case, a trailing space. Neither the locale's lookup
    // nor the English fallback may trim, fold case or match a prefix.
    for (const char16_t *key : {u"", u"input", u"Input.cut", u"input.cut ", u"input.undo"})
      EXPECT_FALSE((*data)[key]) << code;
  }
}

TEST(KestLocalizationsData, InputGroupIsMadeOncePerObject) {
  const auto first = built(KestLocale::fr);
  const auto second = built(KestLocale::fr);
  // Addresses are compared, not texts: one object keeps returning the same group, while two French
  // objects each have their own.
  EXPECT_EQ(&first->input(), &first->input());
  EXPECT_NE(&first->input(), &second->input());
  EXPECT_EQ(first->input().copy(), u"Copier");

  const KestLocalizationsData english;
  EXPECT_EQ(&english.input(), &english.input());
  EXPECT_EQ(typeid(english.input()), typeid(KestLocalizationsData_input_en));
}

TEST(KestLocalizationsData, EnglishObjectIsNotALocaleObject) {
  const auto english = built(KestLocale::en);
  // typeid asks for the exact class. A dynamic_cast to KestLocalizationsData would prove nothing,
  // since the locale classes derive from it.
  EXPECT_EQ(typeid(*english), typeid(KestLocalizationsData));
  EXPECT_FALSE(dynamic_cast<const KestLocalizationsDataDe *>(english.get()));
}
