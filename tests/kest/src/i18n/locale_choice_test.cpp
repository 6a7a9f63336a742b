/*
 * Follows a request from a language tag to a texts object: the enum's tables, the parsing of tags,
 * the delegate's choice of kit locale, the loading of its unit and the scope that hands texts to
 * widgets. Loading is asynchronous, so tests start a task, look at its state, and then complete it
 * with finish or waitUntil. The tests share the units singleton. Which locale was chosen is mostly
 * read from the dynamic type of the result, through dynamic_cast or typeid.
 */
#include "kest/src/i18n/kest_locale.h"
#include "kest/src/i18n/localization_scope.h"
#include "kest/src/i18n/localizations_delegate.h"

#include "tests/kest/src/i18n/i18n_test_support.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <typeinfo>

using namespace kest;
using kest::test::built;
using kest::test::finish;

// Units stay loaded for the life of the process, so each test that needs a
// unit not yet loaded uses a locale no other test in this program builds.

TEST(KestLocale, BuildSyncFailsUntilTheUnitIsLoaded) {
  ASSERT_FALSE(KestLocaleUnits::instance().isLoaded(KestLocale::de));
  // FAIL is reached only when buildSync returns normally. An exception of another type is not
  // caught here and fails the test as well.
  try {
    buildSync(KestLocale::de);
    FAIL() << "buildSync made a German object before loading";
  } catch (const KestLocaleNotLoaded &error) {
    EXPECT_EQ(error.locale(), KestLocale::de);
    EXPECT_FALSE(error.message().isEmpty());
  }
  // The returned object is dropped. The call matters because it loads the German unit, after which
  // buildSync can answer.
  built(KestLocale::de);
  const auto german = buildSync(KestLocale::de);
  EXPECT_TRUE(dynamic_cast<const KestLocalizationsDataDe *>(german.get()));
  // Nothing in this test loads English first, and buildSync must answer it all the same.
  EXPECT_TRUE(buildSync(KestLocale::en));
}

TEST(KestLocale, ConcurrentBuildsShareOneLoading) {
  auto &units = KestLocaleUnits::instance();
  ASSERT_FALSE(units.isLoaded(KestLocale::cy));
  int loads = 0;
  // The lambda ignores which locale was loaded, so a final count of 1 also shows that no other
  // unit was loaded meanwhile.
  const auto connection =
      QObject::connect(&units, &KestLocaleUnits::loaded, [&loads](KestLocale) { ++loads; });

  // Both tasks start before either is awaited, so the second request arrives while the first one's
  // loading is still pending.
  auto first = build(KestLocale::cy);
  auto second = build(KestLocale::cy);
  EXPECT_FALSE(first.isReady());
  EXPECT_FALSE(second.isReady());
  const auto a = finish(first);
  const auto b = finish(second);
  // Only the loading is shared; each build still makes an object of its own.
  EXPECT_NE(a, b);
  EXPECT_TRUE(dynamic_cast<const KestLocalizationsDataCy *>(a.get()));
  EXPECT_TRUE(dynamic_cast<const KestLocalizationsDataCy *>(b.get()));
  EXPECT_EQ(loads, 1);

  // Loaded: still answered in a later turn, and nothing is loaded again.
  auto third = build(KestLocale::cy);
  EXPECT_FALSE(third.isReady());
  finish(third);
  EXPECT_EQ(loads, 1);
  // The singleton outlives this test but the counter does not, so a connection left in place would
  // write to a dead local on the next load.
  QObject::disconnect(connection);
}

TEST(KestLocale, ValuesNamesAndCodes) {
  const auto &values = kestLocaleValues();
  ASSERT_EQ(values.size(), 82u);
  EXPECT_EQ(values.front(), KestLocale::en);
  // Starts at 1 because English stands first, outside the order by code. The strict comparison
  // also rules out two locales with the same code.
  for (int i = 1; i + 1 < kestLocaleCount; ++i)
    EXPECT_LT(kestLocaleLanguageCode(values[i]), kestLocaleLanguageCode(values[i + 1]));

  struct Row {
    KestLocale value;
    int index;
    const char *name, *code, *text;
  };
  // Includes the values whose spellings part: icelandic has the code "is", and or_ needs its
  // underscore because "or" is a C++ token, yet its name and text come out without it.
  const Row rows[] = {
      {KestLocale::en, 0, "en", "en", "KestLocale.en"},
      {KestLocale::icelandic, 34, "icelandic", "is", "KestLocale.icelandic"},
      {KestLocale::or_, 56, "or", "or", "KestLocale.or"},
      {KestLocale::zu, 81, "zu", "zu", "KestLocale.zu"},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(kestLocaleIndex(row.value), row.index);
    EXPECT_EQ(tarnwick::enumName(row.value), QLatin1String(row.name));
    EXPECT_EQ(kestLocaleLanguageCode(row.value), QLatin1String(row.code));
    EXPECT_EQ(toString(row.value), QLatin1String(row.text));
  }
  for (KestLocale value : values) {
    EXPECT_FALSE(kestLocaleScriptCode(value));
    EXPECT_FALSE(kestLocaleCountryCode(value));
  }
}

TEST(UiLocale, ReplacesDeprecatedSubtagsOnly) {
  EXPECT_EQ(UiLocale::fromTag(u"iw"), UiLocale("he"));
  EXPECT_EQ(UiLocale("de", std::nullopt, QStringLiteral("DD")).countryCode(), u"DE");
  // Underscores separate subtags just as hyphens do.
  const UiLocale chinese = UiLocale::fromTag(u"zh_Hant_TW");
  EXPECT_EQ(chinese.languageCode(), u"zh");
  EXPECT_EQ(chinese.scriptCode(), u"Hant");
  EXPECT_EQ(chinese.countryCode(), u"TW");
  // Case is kept, not normalised, which is why the tag "DE" gets English and not German in
  // ChoosesTheKitLocale.
  EXPECT_EQ(UiLocale::fromTag(u"DE").languageCode(), u"DE");
  EXPECT_EQ(UiLocale::fromTag(u"es-419").countryCode(), u"419");
}

// Which kit locale a request gets, and whether it is answered at once.
TEST(GlobalKestLocalizations, ChoosesTheKitLocale) {
  struct Case {
    const char16_t *tag;
    KestLocale expected;
  };
  // Script and country do not affect the choice: de-AT and de-CH both give de. The old codes iw,
  // in and mo arrive at he, id and ro. A language without a kit locale gets English, and nn is not
  // redirected to nb or no.
  const Case cases[] = {
      {u"en-US", KestLocale::en},     {u"xx", KestLocale::en},
      {u"DE", KestLocale::en},        {u"ji", KestLocale::en},
      {u"jw", KestLocale::en},        {u"nn", KestLocale::en},
      {u"de-AT", KestLocale::de},     {u"de-CH", KestLocale::de},
      {u"zh-Hant-TW", KestLocale::zh}, {u"zh-Hans", KestLocale::zh},
      {u"iw", KestLocale::he},        {u"in", KestLocale::id},
      {u"mo", KestLocale::ro},        {u"nb", KestLocale::nb},
      {u"no", KestLocale::no},        {u"fil-PH", KestLocale::fil},
      {u"tl", KestLocale::tl},        {u"is", KestLocale::icelandic},
      {u"gsw-CH", KestLocale::gsw},   {u"pt-BR", KestLocale::pt},
  };
  const GlobalKestLocalizations delegate;
  for (const Case &c : cases) {
    const UiLocale locale = UiLocale::fromTag(c.tag);
    const std::string tag = locale.toString().toStdString();
    // True even for "xx", so isSupported does not tell whether the kit has a translation.
    EXPECT_TRUE(delegate.isSupported(locale));
    auto task = delegate.load(locale);
    // Only English is ready at once. de-CH comes after de-AT has loaded the German unit and must
    // still be answered later.
    EXPECT_EQ(task.isReady(), c.expected == KestLocale::en) << tag;
    // finish moves from the task, so isReady has to be read before this line.
    const auto texts = finish(task);
    ASSERT_TRUE(texts) << tag;
    EXPECT_EQ(typeid(*texts), typeid(*buildSync(c.expected))) << tag;
  }
  EXPECT_EQ(finish(delegate.load(UiLocale("is")))->input().cut(), u"Klippa");
}

TEST(GlobalKestLocalizations, NeverAsksForAReload) {
  const GlobalKestLocalizations a, b;
  EXPECT_FALSE(b.shouldReload(a));
  EXPECT_FALSE(a.shouldReload(a));
}

TEST(KestLocalizations, WithoutKitTextsAnswersAFreshEnglishObject) {
  QWidget lonely;
  const auto first = KestLocalizations::of(&lonely);
  const auto second = KestLocalizations::of(&lonely);
  EXPECT_NE(first, second);
  EXPECT_EQ(typeid(*first), typeid(KestLocalizationsData));
  EXPECT_EQ(first->input().paste(), second->input().paste());
  EXPECT_EQ(typeid(*KestLocalizations::of(nullptr)), typeid(KestLocalizationsData));
}

TEST(KestLocalizations, AnswersTheNearestScopesTexts) {
  QWidget root;
  auto *scope = new KestLocalizationScope(&root);
  auto *child = new QWidget(&root);
  auto *grandChild = new QWidget(child);

  scope->setLocale(UiLocale("en", std::nullopt, QStringLiteral("GB")));
  const auto english = scope->localizations(); // English is there in the same turn
  ASSERT_TRUE(english);
  // Compares pointers: the scope's own object is handed out, unlike the fallback, which is new on
  // each call.
  EXPECT_EQ(KestLocalizations::of(grandChild), english);

  // Connected after the English texts are in place, so the count of 1 awaited below belongs to
  // Swedish.
  int changed = 0;
  QObject::connect(scope, &KestLocalizationScope::changed, [&changed] { ++changed; });
  scope->setLocale(UiLocale("sv"));
  EXPECT_EQ(KestLocalizations::of(grandChild), english); // kept until Swedish arrives
  ASSERT_TRUE(tarnwick::test::waitUntil([&] { return changed == 1; }));
  const auto swedish = KestLocalizations::of(grandChild);
  EXPECT_TRUE(dynamic_cast<const KestLocalizationsDataSv *>(swedish.get()));
  EXPECT_EQ(swedish->input().selectAll(), u"Markera allt");

  // A nearer scope without texts yet answers English, not the outer texts.
  new KestLocalizationScope(child);
  const auto fallback = KestLocalizations::of(grandChild);
  EXPECT_NE(fallback, swedish);
  EXPECT_EQ(typeid(*fallback), typeid(KestLocalizationsData));
}

TEST(KestLocalizationScope, DropsASupersededLoad) {
  QWidget root;
  auto *scope = new KestLocalizationScope(&root);
  int changed = 0;
  QObject::connect(scope, &KestLocalizationScope::changed, [&changed] { ++changed; });
  scope->setLocale(UiLocale("nl"));
  scope->setLocale(UiLocale("it"));
  // Waits for at least one change, so that an extra one is caught by the checks below and does not
  // end in a timeout.
  ASSERT_TRUE(tarnwick::test::waitUntil([&] { return changed >= 1; }));
  EXPECT_TRUE(dynamic_cast<const KestLocalizationsDataIt *>(scope->localizations().get()));
  // Let the Dutch load finish too; it must not replace the Italian texts.
  finish(build(KestLocale::nl));
  // The count also catches a change announced for Dutch while the texts stay Italian.
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(dynamic_cast<const KestLocalizationsDataIt *>(scope->localizations().get()));
}
