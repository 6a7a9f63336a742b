#pragma once

// The kit's whole visual configuration: colour scheme, brightness, base
// radius, text theme, control decoration, breakpoints, hover strategies and
// one component theme per slot (themes/slots.h lists all 65 fields).

#include "kest/src/theme/components/accordion.h"
#include "kest/src/theme/components/alert.h"
#include "kest/src/theme/components/avatar.h"
#include "kest/src/theme/components/badge.h"
#include "kest/src/theme/components/breadcrumb.h"
#include "kest/src/theme/components/button.h"
#include "kest/src/theme/components/calendar.h"
#include "kest/src/theme/components/card.h"
#include "kest/src/theme/components/checkbox.h"
#include "kest/src/theme/components/collapsible.h"
#include "kest/src/theme/components/command.h"
#include "kest/src/theme/components/context_menu.h"
#include "kest/src/theme/components/date_picker.h"
#include "kest/src/theme/components/default_keyboard_toolbar.h"
#include "kest/src/theme/components/dialog.h"
#include "kest/src/theme/components/empty.h"
#include "kest/src/theme/components/input.h"
#include "kest/src/theme/components/input_otp.h"
#include "kest/src/theme/components/kbd.h"
#include "kest/src/theme/components/menubar.h"
#include "kest/src/theme/components/option.h"
#include "kest/src/theme/components/pagination.h"
#include "kest/src/theme/components/popover.h"
#include "kest/src/theme/components/progress.h"
#include "kest/src/theme/components/radio.h"
#include "kest/src/theme/components/resizable.h"
#include "kest/src/theme/components/select.h"
#include "kest/src/theme/components/separator.h"
#include "kest/src/theme/components/sheet.h"
#include "kest/src/theme/components/sidebar.h"
#include "kest/src/theme/components/skeleton.h"
#include "kest/src/theme/components/slider.h"
#include "kest/src/theme/components/spinner.h"
#include "kest/src/theme/components/switch.h"
#include "kest/src/theme/components/table.h"
#include "kest/src/theme/components/tabs.h"
#include "kest/src/theme/components/textarea.h"
#include "kest/src/theme/components/time_picker.h"
#include "kest/src/theme/components/toast.h"
#include "kest/src/theme/components/toast_stack.h"
#include "kest/src/theme/components/toggle.h"
#include "kest/src/theme/components/tooltip.h"
#include "kest/src/theme/breakpoints.h"
#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/theme/components/component_enums.h"
#include "kest/src/theme/decoration.h"
#include "kest/src/theme/radii.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/text_theme/theme.h"
#include "kest/src/theme/themes/base.h"
#include "kest/src/theme/themes/slots.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/hover_strategies.h"
#include "kest/src/utils/theme_contract.h"

#include <memory>
#include <optional>

namespace kest {

// The field aggregate: the factory's and copyWith's argument, every field
// optional (`KestThemeData::create({.colorScheme = s, .brightness = b,
// .radius = r})`, `t->copyWith({.kbdTheme = k})`; designated fields go in
// the list's order).
KEST_THEME_FIELDS(KestThemeData, KEST_THEME_DATA_FIELDS)

class KestThemeData final {
public:
  using Fields = KestThemeDataFields;
  using Ptr = std::shared_ptr<const KestThemeData>;

  KestThemeData(contract::Key<KestThemeData>, Fields fields) : _fields(std::move(fields)) {}

  // The only way to build one; every field of the result is set. Each slot
  // is the variant's default (or the kit's constant) merged with the given
  // theme. `style` goes to a variant the factory builds and is not kept.
  // Throws std::invalid_argument naming a missing colorScheme, brightness
  // or radius.
  static Ptr create(const Fields &fields,
                    const KestStyleTokens::Ptr &style = KestStyleTokens::lumo());
  // Through the factory again: a given slot is merged onto the variant's
  // default, not onto this theme's value.
  Ptr copyWith(const Fields &patch) const;
  static Ptr lerp(const Ptr &a, const Ptr &b, double t);
  bool operator==(const KestThemeData &other) const;
  std::size_t hash() const;

  const Fields &fields() const { return _fields; }

  // One getter per field, answering the set value (`cardTheme()`,
  // `disabledOpacity()`, `brightness()`).
#define KEST_THEME_DATA_GETTER(Type, name, Kind)                                               \
  const Type &name() const { return setValue(_fields.name); }
  KEST_THEME_DATA_FIELDS(KEST_THEME_DATA_GETTER)
#undef KEST_THEME_DATA_GETTER

  // The radius scale around the variant's radius.
  KestRadii radii() const;

  // The slot a component of each variant reads.
  const KestButtonTheme::Ptr &buttonTheme(KestButtonVariant variant) const;
  const KestBadgeTheme::Ptr &badgeTheme(KestBadgeVariant variant) const;
  const KestDialogTheme::Ptr &dialogTheme(KestDialogVariant variant) const;
  const KestAlertTheme::Ptr &alertTheme(KestAlertVariant variant) const;
  // Absent reads the primary toast theme.
  const KestToastTheme::Ptr &toastTheme(std::optional<KestToastVariant> variant) const;

private:
  template <class T> static const T &setValue(const std::optional<T> &v) { return *v; }
  template <class T> static const std::shared_ptr<T> &setValue(const std::shared_ptr<T> &p) {
    return p;
  }
  // The factory; a copy or interpolation sets `disableSecondaryBorder` from
  // its variant's class (`flagFromVariant`), so it keeps saying whether it
  // draws secondary borders.
  static Ptr build(const Fields &fields, const KestStyleTokens::Ptr &style, bool flagFromVariant);

  Fields _fields;
};

// An animation's theme between two set ends.
struct KestThemeDataTween {
  KestThemeData::Ptr begin;
  KestThemeData::Ptr end;

  KestThemeData::Ptr value(double t) const { return KestThemeData::lerp(begin, end, t); }
};

} // namespace kest
