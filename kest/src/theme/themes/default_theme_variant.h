#pragma once

#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/theme/radii.h"
#include "kest/src/theme/spacing.h"
#include "kest/src/theme/style.h"
#include "kest/src/theme/text_theme/theme.h"
#include "kest/src/theme/themes/base.h"

#include <optional>

namespace kest {

// The five inputs of a variant.
struct KestThemeVariantInputs {
  KestColorScheme::Ptr colorScheme;
  BorderRadius radius;
  KestTextTheme::Ptr textTheme;
  KestStyleTokens::Ptr style;
  KestSpacing spacing{4};
};

class KestDefaultThemeVariant : public KestThemeVariant {
public:
  explicit KestDefaultThemeVariant(KestThemeVariantInputs inputs);
  static std::shared_ptr<const KestDefaultThemeVariant> create(KestThemeVariantInputs inputs);

  const KestColorScheme::Ptr colorScheme;
  const BorderRadius radius;
  const KestTextTheme::Ptr textTheme;
  const KestStyleTokens::Ptr style;
  const KestSpacing spacing;

  // Shared derived values that the component defaults name.
  KestRadii radii() const { return {radius}; }
  BorderRadius itemRadius() const { return radius; }
  BorderRadius controlRadius() const { return radii().lg(); }
  BorderRadius popoverRadius() const { return radii().lg(); }
  BorderRadius cardRadius() const { return radii().xl(); }
  BorderRadius dialogRadius() const { return radii().xl(); }
  Color cardBorderColor() const { return _surfaceBorderColorOf(*colorScheme); }
  Color dialogBorderColor() const { return _surfaceBorderColorOf(*colorScheme); }
  Color surfaceBorderColor() const { return _surfaceBorderColorOf(*colorScheme); }
  Color menuSurfaceBorderColor() const { return _surfaceBorderColorOf(*colorScheme); }
  // input washed by 0.3 for a dark scheme; absent for a light one.
  std::optional<Color> fieldFillColor() const;
  // As fieldFillColor, but fully transparent instead of absent.
  Color uncheckedControlFill() const;
  // A ring of width 3 in ring at opacity 0.5, offset 3, around corners grown
  // by 3 (zero corners stay square).
  KestBorder::Ptr ringFor(const BorderRadius &corners) const;
  KestTextTheme::Ptr defaultTextTheme() const { return KestTextTheme::create(); }
  // Shared by the menu-like defaults.
  Color menuItemHighlight() const { return colorScheme->accent(); }
  Color menuItemHighlightForeground() const { return colorScheme->accentForeground(); }
  Color menuSurfaceColor() const { return colorScheme->popover(); }
  // The size-14 role's line (14 x 20/14) plus 8: 28.
  double menuItemHeight() const;
  BorderRadius commandRadius() const { return radii().xl(); }

  // The frame of single-line fields (input, select, time picker) and of the
  // text area: width 1 in input, radii lg.
  virtual KestBorder::Ptr fieldBorder() const;
  virtual KestBorder::Ptr textareaBorder() const;

  KestDecoration::Ptr decorationTheme() const override;

  // Each defined in its component theme's source (components/x.cpp).
#define KEST_SLOTS_OVERRIDE_DEFAULT(Record, name) std::shared_ptr<const Record> name() const override;
  KEST_VARIANT_SLOTS(KEST_SLOTS_OVERRIDE_DEFAULT)
#undef KEST_SLOTS_OVERRIDE_DEFAULT

  bool operator==(const KestThemeVariant &other) const override;
  std::size_t hash() const override;

protected:
  static Color _wash(Color color, double factor) { return color.washed(factor); }
  static bool _schemeIsDark(const KestColorScheme &scheme) { return schemeIsDark(scheme); }
  static Color _surfaceBorderColorOf(const KestColorScheme &scheme) {
    return _wash(scheme.foreground(), 0.1);
  }
  bool _isDark() const { return _schemeIsDark(*colorScheme); }
  std::optional<Color> _fill(KestSurfaceFill fill) const {
    return surfaceFillColor(fill, *colorScheme);
  }
  // The alert box: card fill, a 1-wide border frame in controlRadius.
  KestDecoration::Ptr _alertDecoration() const;
  EdgeInsets _alertIconPadding() const { return EdgeInsets::directional(0, 2, 8, 0); }
  // Per corner lg, or xl2 where lg's would be the larger (or either is NaN).
  BorderRadius _sidebarSurfaceRadius() const;
  TextStyle _tableHeaderStyle() const;
  // The padding a control's own border of width w keeps for the outer ring
  // that this variant does not draw: none here, focusReserve(w) without
  // secondary borders.
  virtual std::optional<EdgeInsets> _ringReserve(double borderWidth) const {
    return std::nullopt;
  }
};

} // namespace kest
