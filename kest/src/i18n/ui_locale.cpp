/*
 * Builds a UiLocale from separate codes or from a tag, and writes it back as text. fromTag only
 * splits the tag; the constructor it calls replaces deprecated language and country codes, so "iw"
 * ends up as "he" by either route. Codes are compared exactly, with no change of case.
 */
#include "kest/src/i18n/ui_locale.h"

#include <QStringList>

#include <utility>

namespace kest {

namespace {

struct Replacement {
  QStringView deprecated;
  QStringView preferred;
};

// Deprecated two-letter subtags with a preferred value in the IANA Language
// Subtag Registry.
constexpr Replacement languageReplacements[] = {
    {u"in", u"id"}, {u"iw", u"he"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"},
};
constexpr Replacement countryReplacements[] = {
    {u"BU", u"MM"}, {u"DD", u"DE"}, {u"FX", u"FR"},
    {u"TP", u"TL"}, {u"YD", u"YE"}, {u"ZR", u"CD"},
};

template <std::size_t N>
QString canonical(const QString &code, const Replacement (&table)[N]) {
  for (const auto &entry : table)
    if (code == entry.deprecated)
      return entry.preferred.toString();
  return code;
}

bool isAlpha(QStringView text) {
  for (QChar c : text)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
      return false;
  return !text.isEmpty();
}

bool isDigits(QStringView text) {
  for (QChar c : text)
    if (!c.isDigit())
      return false;
  return !text.isEmpty();
}

} // namespace

UiLocale::UiLocale(const QString &languageCode, const std::optional<QString> &scriptCode,
                   const std::optional<QString> &countryCode)
    : _languageCode(canonical(languageCode, languageReplacements)), _scriptCode(scriptCode),
      _countryCode(countryCode ? std::optional(canonical(*countryCode, countryReplacements))
                               : std::nullopt) {}

UiLocale UiLocale::fromTag(QStringView tag) {
  QString normalised = tag.toString();
  normalised.replace(u'_', u'-');
  const QStringList parts = normalised.split(u'-');
  std::optional<QString> script;
  std::optional<QString> country;
  // Moves past the script only when one is found, so the country is read from part 2 in
  // "zh-Hant-TW" but from part 1 in "de-AT".
  qsizetype next = 1;
  if (next < parts.size() && parts[next].size() == 4 && isAlpha(parts[next]))
    script = parts[next++];
  // Two letters or three digits make a country, so "es-419" gives "419". A part of another shape
  // leaves the country unset, and later parts are ignored.
  if (next < parts.size() && ((parts[next].size() == 2 && isAlpha(parts[next])) ||
                              (parts[next].size() == 3 && isDigits(parts[next]))))
    country = parts[next];
  // An empty tag gives an empty language code, not an error.
  return UiLocale(parts.value(0), script, country);
}

// Joins with underscores, which fromTag accepts as well as hyphens. Absent parts add no separator:
// "zh" and "TW" without a script give "zh_TW".
QString UiLocale::toString() const {
  QString text = _languageCode;
  if (_scriptCode)
    text += u'_' + *_scriptCode;
  if (_countryCode)
    text += u'_' + *_countryCode;
  return text;
}

} // namespace kest
