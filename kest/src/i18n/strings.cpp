/*
 * Reads the static text tables by key position in kestText and by dotted name in lookupIn. A
 * KestFlatLookup has no room for a locale, so flatMapFunction is instantiated once per table and
 * lookups maps each locale to its instance. All of this indexes by enum value, so the tables must
 * follow KestLocale's order.
 */
#include "kest/src/i18n/strings.h"

#include <QLatin1String>

#include <array>
#include <utility>

namespace kest::detail {

namespace {

QString rawText(std::u16string_view text) {
  // The tables are static, so the string may point straight at them.
  return QString::fromRawData(reinterpret_cast<const QChar *>(text.data()),
                              static_cast<qsizetype>(text.size()));
}

std::optional<QString> lookupIn(const KestTextTable &table, QStringView key) {
  // The bound is the table's own count, not the number of keys: a table of 11 texts is never read
  // at texts[11], and later keys give nullopt.
  for (int i = 0; i < table.count; ++i) {
    const std::string_view name = kestTextKeys[i];
    if (key == QLatin1String(name.data(), static_cast<qsizetype>(name.size())))
      return rawText(table.texts[i]);
  }
  return std::nullopt;
}

template <std::size_t Index>
std::optional<QString> flatMapFunction(QStringView key) {
  return lookupIn(kestTextTables[Index], key);
}

template <std::size_t... Index>
constexpr std::array<KestFlatLookup, sizeof...(Index)> makeLookups(std::index_sequence<Index...>) {
  return {&flatMapFunction<Index>...};
}

constexpr auto lookups = makeLookups(std::make_index_sequence<kestLocaleCount>());

} // namespace

const KestTextTable &kestTextTable(KestLocale locale) {
  return kestTextTables[static_cast<int>(locale)];
}

QString kestText(KestLocale locale, KestTextKey key) {
  Q_ASSERT(static_cast<int>(key) < kestTextTable(locale).count);
  return rawText(kestTextTable(locale).texts[static_cast<int>(key)]);
}

KestFlatLookup kestFlatLookup(KestLocale locale) { return lookups[static_cast<int>(locale)]; }

} // namespace kest::detail
