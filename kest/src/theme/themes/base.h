#pragma once

#include "kest/src/theme/decoration.h"
#include "kest/src/theme/themes/slots.h"

#include <memory>

namespace kest {

#define KEST_SLOTS_DECLARE_RECORD(Record) class Record;
KEST_SLOT_RECORDS(KEST_SLOTS_DECLARE_RECORD)
#undef KEST_SLOTS_DECLARE_RECORD

// The source of every default a theme data starts from: one method per
// component-theme slot answers a new default record for that slot.
//
// Adding a slot: list it in themes/slots.h (which declares the method here
// and in KestDefaultThemeVariant, and adds the theme-data field), define
// KestDefaultThemeVariant::xTheme() in the component's source beside the
// theme (components/x.cpp), and override it in the no-secondary-border
// variant only when that variant's default differs.
class KestThemeVariant {
public:
  using Ptr = std::shared_ptr<const KestThemeVariant>;
  virtual ~KestThemeVariant() = default;

  // The default control decoration.
  virtual KestDecoration::Ptr decorationTheme() const = 0;

  // One default per slot of the theme data whose default is the variant's.
#define KEST_SLOTS_DECLARE_DEFAULT(Record, name) virtual std::shared_ptr<const Record> name() const = 0;
  KEST_VARIANT_SLOTS(KEST_SLOTS_DECLARE_DEFAULT)
#undef KEST_SLOTS_DECLARE_DEFAULT

  // Same class and equal inputs.
  virtual bool operator==(const KestThemeVariant &other) const = 0;
  virtual std::size_t hash() const = 0;
};

} // namespace kest
