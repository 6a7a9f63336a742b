// Checks the kit's text data file against the table rules, the texts that
// must be carried exactly (given_texts.tsv), and the tables compiled from it.
#include "kest/src/i18n/kest_locale.h"
#include "kest/src/i18n/strings.h"
#include "tests/support/test_support.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

using namespace kest;

namespace {

// Keys and texts are joined by position only: entry i of a locale's list belongs to keys[i]. A
// list may be shorter than keys, in which case the locale lacks the last keys.
struct TextData {
  QStringList keys;
  std::map<QString, QStringList> tables; // locale code -> texts in key order
};

// Blank lines and lines starting with # are skipped, and a trailing carriage return is cut so that
// it does not end up in the last column. Empty fields are kept, so a missing text shows up as an
// empty string and does not shift the columns after it.
QList<QStringList> tabRows(const QString &path) {
  QList<QStringList> rows;
  const QString text = QString::fromUtf8(tarnwick::test::readFile(path));
  for (QString line : text.split(u'\n')) {
    if (line.endsWith(u'\r'))
      line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#'))
      continue;
    rows.append(line.split(u'\t'));
  }
  return rows;
}

// Read and parsed once, on first use, then shared by all tests. A file without rows leaves both
// members empty.
const TextData &dataFile() {
  static const TextData data = [] {
    TextData d;
    auto rows = tabRows(QStringLiteral(TARNWICK_SOURCE_DIR "/kest/src/i18n/strings.tsv"));
    if (rows.isEmpty())
      return d;
    // The first row is the header. mid(1) drops its first cell, which stands above the locale
    // codes, so the keys line up with the texts cut the same way below.
    d.keys = rows.takeFirst().mid(1);
    for (const QStringList &row : rows)
      d.tables[row.first()] = row.mid(1);
    return d;
  }();
  return data;
}

// Answers a null string for an unknown locale, an unknown key or a key past the end of a short
// row. For example, text("de", "pagination.next") finds a column of 11 or more in a row of 11
// texts and gives a null string.
QString text(const QString &locale, const QString &key) {
  const auto &d = dataFile();
  const auto it = d.tables.find(locale);
  const qsizetype column = d.keys.indexOf(key);
  if (it == d.tables.end() || column < 0 || column >= it->second.size())
    return QString();
  return it->second[column];
}

// Keys and texts the kit must carry exactly.
QList<QStringList> givenTexts() {
  return tabRows(QStringLiteral(TARNWICK_SOURCE_DIR "/tests/kest/src/i18n/given_texts.tsv"));
}

// These characters are invisible, so a stray one would change a text without showing in an editor.
bool isDirectionMark(char16_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

} // namespace

TEST(KestStrings, DataFileHoldsEveryLocaleWithItsKeysInOrder) {
  const auto &d = dataFile();
  QStringList englishKeys;
  for (const QStringList &row : givenTexts())
    if (row[0] == u"en")
      englishKeys.append(row[1]);
  // The English rows of the given texts fix both the set of keys and their order, which matters
  // because tables are read by position.
  ASSERT_EQ(englishKeys.size(), 17);
  EXPECT_EQ(d.keys, englishKeys);

  // The exact size, together with finding each code below, rules out rows for locales the enum
  // does not have.
  ASSERT_EQ(d.tables.size(), size_t(kestLocaleCount));
  for (KestLocale locale : kestLocaleValues()) {
    const QString code = kestLocaleLanguageCode(locale);
    ASSERT_TRUE(d.tables.count(code)) << code.toStdString();
    // English holds all 17 keys; the other locales hold the first 11 and leave the last 6 to
    // English.
    EXPECT_EQ(d.tables.at(code).size(), locale == KestLocale::en ? 17 : 11) << code.toStdString();
  }
}

TEST(KestStrings, EveryTableObeysTheTextRules) {
  for (const auto &[code, texts] : dataFile().tables) {
    // Made anew for each locale: two locales may share a text, but two keys of one locale may not.
    QSet<QString> seen;
    for (const QString &t : texts) {
      const std::string where = code.toStdString() + ": \"" + t.toStdString() + "\"";
      EXPECT_FALSE(t.isEmpty()) << where;
      EXPECT_EQ(t, t.trimmed()) << where;
      EXPECT_FALSE(seen.contains(t)) << "shared by two keys in " << where;
      seen.insert(t);
    }
  }
}

TEST(KestStrings, GivenTextsAreCarriedByteForByte) {
  const auto given = givenTexts();
  // The sum is 258. A fixed count makes a row lost from the file fail here, where the loop alone
  // would just check less.
  ASSERT_EQ(given.size(), 17 + 81 + 16 * 10);
  for (const QStringList &row : given) {
    // Stops before row[2] is read from a row that has too few columns.
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(text(row[0], row[1]).toUtf8(), row[2].toUtf8())
        << row[0].toStdString() << " " << row[1].toStdString();
  }
}

TEST(KestStrings, TiedTablesDifferOnlyWhereAllowed) {
  const auto &d = dataFile();
  EXPECT_EQ(d.tables.at("nb"), d.tables.at("no"));

  struct Pair {
    const char *a, *b, *key, *textA, *textB;
  };
  // Each pair may differ in the one key named here, and there each side must have exactly the text
  // given.
  const Pair pairs[] = {
      {"fil", "tl", "keyboardToolbar.done", "Tapos", "Tapos na"},
      {"bs", "hr", "timePicker.period", "Period", "Razdoblje"},
  };
  for (const Pair &p : pairs) {
    // Stops at the 11 keys these locales have. Past that, text gives null strings for both sides,
    // which would be equal without proving anything.
    for (const QString &key : d.keys.mid(0, 11)) {
      if (key == QLatin1String(p.key)) {
        EXPECT_EQ(text(p.a, key), QString::fromUtf8(p.textA));
        EXPECT_EQ(text(p.b, key), QString::fromUtf8(p.textB));
      } else {
        EXPECT_EQ(text(p.a, key), text(p.b, key)) << p.a << "/" << p.b << " " << key.toStdString();
      }
    }
  }
}

TEST(KestStrings, OnlyTheKnownTranslationsEqualTheEnglishText) {
  const auto &d = dataFile();
  QStringList equal;
  // Placeholders left as in English are too many to list, so they are only counted. Translating
  // one of them lowers the count and means changing the 62 below.
  int amPlaceholders = 0;
  for (const auto &[code, texts] : d.tables) {
    if (code == u"en")
      continue;
    for (qsizetype i = 0; i < texts.size(); ++i) {
      if (texts[i] != text("en", d.keys[i]))
        continue;
      if (d.keys[i] == u"timePicker.periodPlaceholder")
        ++amPlaceholders;
      else
        equal.append(code + u' ' + d.keys[i]);
    }
  }
  // Tables are visited by code, but keys in file order, so the list is sorted to compare with a
  // fixed one.
  equal.sort();
  EXPECT_EQ(equal, QStringList({"bs timePicker.period", "fr timePicker.minutes",
                                "sr timePicker.period", "sv timePicker.period"}));
  EXPECT_EQ(amPlaceholders, 62);
}

// Each table is written in its locale's script; the Latin "AM" placeholder of
// many tables is the one shared exception.
TEST(KestStrings, TextsAreInTheLocalesScript) {
  using S = QChar::Script;
  const QHash<QString, QList<S>> scripts = {
      {"am", {QChar::Script_Ethiopic}},   {"ar", {QChar::Script_Arabic}},
      {"as", {QChar::Script_Bengali}},    {"be", {QChar::Script_Cyrillic}},
      {"bg", {QChar::Script_Cyrillic}},   {"bn", {QChar::Script_Bengali}},
      {"bo", {QChar::Script_Tibetan}},    {"el", {QChar::Script_Greek}},
      {"fa", {QChar::Script_Arabic}},     {"gu", {QChar::Script_Gujarati}},
      {"he", {QChar::Script_Hebrew}},     {"hi", {QChar::Script_Devanagari}},
      {"hy", {QChar::Script_Armenian}},   {"ka", {QChar::Script_Georgian}},
      {"kk", {QChar::Script_Cyrillic}},   {"km", {QChar::Script_Khmer}},
      {"kn", {QChar::Script_Kannada}},    {"ko", {QChar::Script_Hangul}},
      {"ky", {QChar::Script_Cyrillic}},   {"lo", {QChar::Script_Lao}},
      {"mk", {QChar::Script_Cyrillic}},   {"ml", {QChar::Script_Malayalam}},
      {"mn", {QChar::Script_Cyrillic}},   {"mr", {QChar::Script_Devanagari}},
      {"my", {QChar::Script_Myanmar}},    {"ne", {QChar::Script_Devanagari}},
      {"or", {QChar::Script_Oriya}},      {"pa", {QChar::Script_Gurmukhi}},
      {"ps", {QChar::Script_Arabic}},     {"ru", {QChar::Script_Cyrillic}},
      {"si", {QChar::Script_Sinhala}},    {"ta", {QChar::Script_Tamil}},
      {"te", {QChar::Script_Telugu}},     {"th", {QChar::Script_Thai}},
      {"ug", {QChar::Script_Arabic}},     {"uk", {QChar::Script_Cyrillic}},
      {"ur", {QChar::Script_Arabic}},     {"zh", {QChar::Script_Han}},
      {"ja", {QChar::Script_Han, QChar::Script_Hiragana, QChar::Script_Katakana}},
  };
  const auto &d = dataFile();
  for (const auto &[code, texts] : d.tables) {
    // A locale without an entry above must be written in Latin script, so a new locale in another
    // script needs its own entry.
    const QList<S> allowed = scripts.value(code, {QChar::Script_Latin});
    for (qsizetype i = 0; i < texts.size(); ++i) {
      if (d.keys[i] == u"timePicker.periodPlaceholder" && texts[i] == u"AM")
        continue;
      for (QChar c : texts[i]) {
        const S script = c.script();
        // Spaces, punctuation and many combining marks have no script of their own and are allowed
        // everywhere.
        if (script == QChar::Script_Common || script == QChar::Script_Inherited)
          continue;
        // U+00E8 counts as Latin, so this one letter would fail in the Cyrillic table.
        if (code == u"mk" && c == QChar(0x00E8))
          continue; // "Избери сè"
        EXPECT_TRUE(allowed.contains(script))
            << code.toStdString() << " " << d.keys[i].toStdString() << " U+" << std::hex
            << int(c.unicode());
      }
    }
  }
}

TEST(KestStrings, ScriptDetailsOfSingleTables) {
  for (const char *code : {"ar", "fa", "he", "ps", "ug", "ur"})
    for (const QString &t : dataFile().tables.at(code))
      for (QChar c : t)
        EXPECT_FALSE(isDirectionMark(c.unicode())) << code;
  for (const char *code : {"he", "ug", "ur"})
    EXPECT_EQ(text(code, "timePicker.periodPlaceholder"), u"AM");

  // U+0F0D is the Tibetan shad, the stroke that closes a phrase; every text of this table must end
  // with it.
  for (const QString &t : dataFile().tables.at("bo"))
    EXPECT_TRUE(t.endsWith(QChar(0x0F0D))) << t.toStdString();

  const QString selectAll = text("mk", "input.selectAll");
  const qsizetype grave = selectAll.indexOf(QChar(0x00E8));
  // indexOf gives -1 when the letter is missing, and the next line reads the character before it,
  // so the position must be at least 1.
  ASSERT_GT(grave, 0);
  // The letter before must be the Cyrillic one, not the Latin "c" that looks the same.
  EXPECT_EQ(selectAll[grave - 1].script(), QChar::Script_Cyrillic);

  for (const char *code : {"ja", "ko"})
    EXPECT_EQ(text(code, "timePicker.period").count(u'/'), 1);
}

TEST(KestStrings, CompiledTablesMatchTheDataFile) {
  const auto &d = dataFile();
  for (KestLocale locale : kestLocaleValues()) {
    const QString code = kestLocaleLanguageCode(locale);
    EXPECT_EQ(QString::fromLatin1(detail::kestTextTable(locale).code.data()), code);
    const auto lookup = detail::kestFlatLookup(locale);
    const QStringList &texts = d.tables.at(code);
    // Runs over all 17 keys, not just the row's own. For the keys past the row's end the lookup
    // must give nothing, since falling back to English is the work of the texts object and not of
    // this table.
    for (qsizetype i = 0; i < d.keys.size(); ++i) {
      const auto answer = lookup(d.keys[i]);
      if (i < texts.size()) {
        // Has to stop the test on failure, because the next line dereferences the answer.
        ASSERT_TRUE(answer) << code.toStdString() << " " << d.keys[i].toStdString();
        EXPECT_EQ(answer->toUtf8(), texts[i].toUtf8());
      } else {
        EXPECT_FALSE(answer) << code.toStdString() << " " << d.keys[i].toStdString();
      }
    }
  }
}

TEST(KestStrings, LookupComparesKeysExactly) {
  // Variations on real keys: cut short, extended, padded with a space, in another case or with an
  // unknown last part. A lookup that trims, folds case or accepts a prefix would answer one of
  // them.
  const QString misses[] = {"", "input", "Input.cut", "input.cut ", " input.cut",
                            "input.cut.more", "input.undo", "INPUT.CUT"};
  for (KestLocale locale : kestLocaleValues()) {
    const auto lookup = detail::kestFlatLookup(locale);
    for (const QString &key : misses)
      EXPECT_FALSE(lookup(key)) << kestLocaleLanguageCode(locale).toStdString() << " \""
                                << key.toStdString() << "\"";
  }
  const auto english = detail::kestFlatLookup(KestLocale::en);
  EXPECT_EQ(english(u"command.noResults"), u"No results found.");
  EXPECT_EQ(english(u"timePicker.periodPlaceholder"), u"AM");
  EXPECT_EQ(detail::kestFlatLookup(KestLocale::de)(u"input.paste"), u"Einfügen");
  EXPECT_FALSE(detail::kestFlatLookup(KestLocale::de)(u"pagination.next"));
}
