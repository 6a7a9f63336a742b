#pragma once

#include "kest/src/theme/decoration.h"

#include <memory>

namespace kest {

class KestCardTheme;
class KestAlertTheme;
class KestDialogTheme;
class KestPopoverTheme;
class KestTooltipTheme;
class KestButtonTheme;
class KestButtonSizesTheme;
class KestBadgeTheme;
class KestToggleTheme;
class KestKbdTheme;
class KestAvatarTheme;
class KestSeparatorTheme;
class KestProgressTheme;
class KestSkeletonTheme;
class KestEmptyTheme;
class KestInputTheme;
class KestTextareaTheme;
class KestInputOTPTheme;
class KestDefaultKeyboardToolbarTheme;
class KestCheckboxTheme;
class KestRadioTheme;
class KestSwitchTheme;
class KestSliderTheme;
class KestSelectTheme;
class KestOptionTheme;
class KestCalendarTheme;
class KestTimePickerTheme;
class KestContextMenuTheme;
class KestMenubarTheme;
class KestCommandTheme;
class KestSidebarTheme;
class KestTabsTheme;
class KestBreadcrumbTheme;
class KestPaginationTheme;
class KestToastTheme;
class KestToastStackTheme;
class KestTableTheme;
class KestAccordionTheme;
class KestResizableTheme;

// The source of every default a theme data starts from: one method per
// component-theme slot answers a new default record for that slot.
//
// Adding a slot: declare `virtual std::shared_ptr<const KestXTheme> xTheme()
// const = 0;` here (a forward declaration of the theme class is enough),
// override it in KestDefaultThemeVariant, define it in the component's source
// beside the theme (components/x.cpp), and override it in the
// no-secondary-border variant only when that variant's default differs.
class KestThemeVariant {
public:
  using Ptr = std::shared_ptr<const KestThemeVariant>;
  virtual ~KestThemeVariant() = default;

  // The default control decoration.
  virtual KestDecoration::Ptr decorationTheme() const = 0;

  virtual std::shared_ptr<const KestCardTheme> cardTheme() const = 0;
  virtual std::shared_ptr<const KestAlertTheme> primaryAlertTheme() const = 0;
  virtual std::shared_ptr<const KestAlertTheme> destructiveAlertTheme() const = 0;
  virtual std::shared_ptr<const KestDialogTheme> primaryDialogTheme() const = 0;
  virtual std::shared_ptr<const KestDialogTheme> alertDialogTheme() const = 0;
  virtual std::shared_ptr<const KestPopoverTheme> popoverTheme() const = 0;
  virtual std::shared_ptr<const KestTooltipTheme> tooltipTheme() const = 0;
  virtual std::shared_ptr<const KestButtonTheme> primaryButtonTheme() const = 0;
  virtual std::shared_ptr<const KestButtonTheme> secondaryButtonTheme() const = 0;
  virtual std::shared_ptr<const KestButtonTheme> destructiveButtonTheme() const = 0;
  virtual std::shared_ptr<const KestButtonTheme> outlineButtonTheme() const = 0;
  virtual std::shared_ptr<const KestButtonTheme> ghostButtonTheme() const = 0;
  virtual std::shared_ptr<const KestButtonTheme> linkButtonTheme() const = 0;
  virtual std::shared_ptr<const KestButtonSizesTheme> buttonSizesTheme() const = 0;
  virtual std::shared_ptr<const KestBadgeTheme> primaryBadgeTheme() const = 0;
  virtual std::shared_ptr<const KestBadgeTheme> secondaryBadgeTheme() const = 0;
  virtual std::shared_ptr<const KestBadgeTheme> destructiveBadgeTheme() const = 0;
  virtual std::shared_ptr<const KestBadgeTheme> outlineBadgeTheme() const = 0;
  virtual std::shared_ptr<const KestToggleTheme> toggleTheme() const = 0;
  virtual std::shared_ptr<const KestToggleTheme> outlineToggleTheme() const = 0;
  virtual std::shared_ptr<const KestKbdTheme> kbdTheme() const = 0;
  virtual std::shared_ptr<const KestAvatarTheme> avatarTheme() const = 0;
  virtual std::shared_ptr<const KestSeparatorTheme> separatorTheme() const = 0;
  virtual std::shared_ptr<const KestProgressTheme> progressTheme() const = 0;
  virtual std::shared_ptr<const KestSkeletonTheme> skeletonTheme() const = 0;
  virtual std::shared_ptr<const KestEmptyTheme> emptyTheme() const = 0;
  virtual std::shared_ptr<const KestInputTheme> inputTheme() const = 0;
  virtual std::shared_ptr<const KestTextareaTheme> textareaTheme() const = 0;
  virtual std::shared_ptr<const KestInputOTPTheme> inputOTPTheme() const = 0;
  virtual std::shared_ptr<const KestDefaultKeyboardToolbarTheme> defaultKeyboardToolbarTheme() const = 0;
  virtual std::shared_ptr<const KestCheckboxTheme> checkboxTheme() const = 0;
  virtual std::shared_ptr<const KestRadioTheme> radioTheme() const = 0;
  virtual std::shared_ptr<const KestSwitchTheme> switchTheme() const = 0;
  virtual std::shared_ptr<const KestSliderTheme> sliderTheme() const = 0;
  virtual std::shared_ptr<const KestSelectTheme> selectTheme() const = 0;
  virtual std::shared_ptr<const KestOptionTheme> optionTheme() const = 0;
  virtual std::shared_ptr<const KestCalendarTheme> calendarTheme() const = 0;
  virtual std::shared_ptr<const KestTimePickerTheme> timePickerTheme() const = 0;
  virtual std::shared_ptr<const KestContextMenuTheme> contextMenuTheme() const = 0;
  virtual std::shared_ptr<const KestMenubarTheme> menubarTheme() const = 0;
  virtual std::shared_ptr<const KestCommandTheme> commandTheme() const = 0;
  virtual std::shared_ptr<const KestSidebarTheme> sidebarTheme() const = 0;
  virtual std::shared_ptr<const KestTabsTheme> tabsTheme() const = 0;
  virtual std::shared_ptr<const KestBreadcrumbTheme> breadcrumbTheme() const = 0;
  virtual std::shared_ptr<const KestPaginationTheme> paginationTheme() const = 0;
  virtual std::shared_ptr<const KestToastTheme> primaryToastTheme() const = 0;
  virtual std::shared_ptr<const KestToastTheme> destructiveToastTheme() const = 0;
  virtual std::shared_ptr<const KestToastStackTheme> toastStackTheme() const = 0;
  virtual std::shared_ptr<const KestTableTheme> tableTheme() const = 0;
  virtual std::shared_ptr<const KestAccordionTheme> accordionTheme() const = 0;
  virtual std::shared_ptr<const KestResizableTheme> resizableTheme() const = 0;

  // Same class and equal inputs.
  virtual bool operator==(const KestThemeVariant &other) const = 0;
  virtual std::size_t hash() const = 0;
};

} // namespace kest
