#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace kest {

// A locale as the UI toolkit hands it to localisation delegates: a language
// code with optional script and country codes. Deprecated language and
// country subtags are replaced by their preferred values ("iw" becomes "he",
// "DD" becomes "DE"); every other code is kept exactly, case included.
class UiLocale {
public:
  explicit UiLocale(const QString &languageCode,
                    const std::optional<QString> &scriptCode = std::nullopt,
                    const std::optional<QString> &countryCode = std::nullopt);

  // From a tag such as "de-AT", "zh-Hant-TW" or "pt_BR".
  static UiLocale fromTag(QStringView tag);

  const QString &languageCode() const { return _languageCode; }
  const std::optional<QString> &scriptCode() const { return _scriptCode; }
  const std::optional<QString> &countryCode() const { return _countryCode; }

  bool operator==(const UiLocale &other) const = default;
  QString toString() const; // "zh_Hant_TW"

private:
  QString _languageCode;
  std::optional<QString> _scriptCode;
  std::optional<QString> _countryCode;
};

} // namespace kest
