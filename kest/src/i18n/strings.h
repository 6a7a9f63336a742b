#pragma once

#include "kest/src/i18n/kest_locale.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

namespace kest {

// A locale's flat lookup: dotted key to text, or none. Plain functions, so a
// metadata record can hold one without owning anything.
using KestFlatLookup = std::optional<QString> (*)(QStringView key);

// The dotted keys in their fixed order; a translated table holds the first
// eleven.
enum class KestTextKey {
  timePickerHours,
  timePickerMinutes,
  timePickerSeconds,
  timePickerPeriod,
  timePickerPeriodPlaceholder,
  datePickerSelectDate,
  inputCut,
  inputCopy,
  inputPaste,
  inputSelectAll,
  keyboardToolbarDone,
  emptyTitle,
  commandNoResults,
  paginationPrevious,
  paginationNext,
  paginationMorePages,
  paginationPage,
};

namespace detail {

// One locale's table: the texts of the first `count` keys, in key order.
struct KestTextTable {
  std::string_view code;
  const std::u16string_view *texts;
  int count;
};

// Generated from strings.tsv: the keys, and one table per KestLocale in
// declaration order (English first).
extern const std::string_view kestTextKeys[];
extern const int kestTextKeyCount;
extern const KestTextTable kestTextTables[];
extern const int kestTextTableCount;

const KestTextTable &kestTextTable(KestLocale locale);

// The locale's text of a key its table holds, without copying the characters.
QString kestText(KestLocale locale, KestTextKey key);

// The locale's `_flatMapFunction`: a linear pass over its table, exact
// comparison, no allocation of characters.
KestFlatLookup kestFlatLookup(KestLocale locale);

} // namespace detail
} // namespace kest
