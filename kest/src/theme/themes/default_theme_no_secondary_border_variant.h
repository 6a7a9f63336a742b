#pragma once

#include "kest/src/theme/themes/default_theme_variant.h"

namespace kest {

// The default variant without the outer (focus) border around fields and
// controls; the room it took is reserved inside the control instead.
class KestDefaultThemeNoSecondaryBorderVariant final : public KestDefaultThemeVariant {
public:
  using KestDefaultThemeVariant::KestDefaultThemeVariant;
  static std::shared_ptr<const KestDefaultThemeNoSecondaryBorderVariant>
  create(KestThemeVariantInputs inputs);

  // The room the missing outer ring would take around a border of width w:
  // 2 - w on every side, absent from width 2 on.
  std::optional<EdgeInsets> focusReserve(double borderWidth) const;

  // The default frames with focusReserve(1) inside, room for the 2-wide
  // focused border of this variant's control decoration.
  KestBorder::Ptr fieldBorder() const override;
  KestBorder::Ptr textareaBorder() const override;

  KestDecoration::Ptr decorationTheme() const override;

  std::shared_ptr<const KestInputOTPTheme> inputOTPTheme() const override;
  std::shared_ptr<const KestCheckboxTheme> checkboxTheme() const override;
  std::shared_ptr<const KestRadioTheme> radioTheme() const override;
  std::shared_ptr<const KestSwitchTheme> switchTheme() const override;
  std::shared_ptr<const KestSelectTheme> selectTheme() const override;
  std::shared_ptr<const KestCalendarTheme> calendarTheme() const override;
  std::shared_ptr<const KestTimePickerTheme> timePickerTheme() const override;
  std::shared_ptr<const KestContextMenuTheme> contextMenuTheme() const override;
  std::shared_ptr<const KestTabsTheme> tabsTheme() const override;

protected:
  std::optional<EdgeInsets> _ringReserve(double borderWidth) const override {
    return focusReserve(borderWidth);
  }
};

} // namespace kest
