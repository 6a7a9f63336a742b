#pragma once

// The theme data's 65 fields, in declaration order, listed once. Everything
// that names the component-theme slots is expanded from this list: the
// variant's default methods and their overrides, the theme data's field
// aggregate, its factory, copy and interpolation.
//
//   FIELD(X, type, name, kind)        a field that is not a component theme
//   SLOT(X, Record, name)             a component theme whose default is
//                                     the variant's method `name`
//   SHARED(X, Record, name, constant) a component theme whose default is
//                                     the kit's constant() (the same for
//                                     every variant)
//
// X is handed through to every entry, so an expansion can call a macro of
// its own caller's (KEST_THEME_DATA_FIELDS, KEST_VARIANT_SLOTS).
#define KEST_THEME_DATA_SLOTS(X, FIELD, SLOT, SHARED)                                          \
  FIELD(X, KestThemeVariant::Ptr, variant, step)                                               \
  SLOT(X, KestCommandTheme, commandTheme)                                                      \
  SLOT(X, KestSidebarTheme, sidebarTheme)                                                      \
  SLOT(X, KestSkeletonTheme, skeletonTheme)                                                    \
  SLOT(X, KestKbdTheme, kbdTheme)                                                              \
  SHARED(X, KestSpinnerTheme, spinnerTheme, kestSpinnerThemeDefault)                           \
  SLOT(X, KestToggleTheme, toggleTheme)                                                        \
  SLOT(X, KestToggleTheme, outlineToggleTheme)                                                 \
  SLOT(X, KestEmptyTheme, emptyTheme)                                                          \
  SLOT(X, KestPaginationTheme, paginationTheme)                                                \
  SHARED(X, KestCollapsibleTheme, collapsibleTheme, kestCollapsibleThemeDefault)               \
  FIELD(X, KestColorScheme::Ptr, colorScheme, colorScheme)                                     \
  FIELD(X, Brightness, brightness, step)                                                       \
  SLOT(X, KestButtonTheme, primaryButtonTheme)                                                 \
  SLOT(X, KestButtonTheme, secondaryButtonTheme)                                               \
  SLOT(X, KestButtonTheme, destructiveButtonTheme)                                             \
  SLOT(X, KestButtonTheme, outlineButtonTheme)                                                 \
  SLOT(X, KestButtonTheme, ghostButtonTheme)                                                   \
  SLOT(X, KestButtonTheme, linkButtonTheme)                                                    \
  SLOT(X, KestBadgeTheme, primaryBadgeTheme)                                                   \
  SLOT(X, KestBadgeTheme, secondaryBadgeTheme)                                                 \
  SLOT(X, KestBadgeTheme, destructiveBadgeTheme)                                               \
  SLOT(X, KestBadgeTheme, outlineBadgeTheme)                                                   \
  SLOT(X, KestBreadcrumbTheme, breadcrumbTheme)                                                \
  FIELD(X, BorderRadius, radius, radii)                                                        \
  SLOT(X, KestAvatarTheme, avatarTheme)                                                        \
  SLOT(X, KestButtonSizesTheme, buttonSizesTheme)                                              \
  SLOT(X, KestTooltipTheme, tooltipTheme)                                                      \
  SLOT(X, KestPopoverTheme, popoverTheme)                                                      \
  FIELD(X, KestDecoration::Ptr, decoration, decoration)                                        \
  FIELD(X, KestTextTheme::Ptr, textTheme, textTheme)                                           \
  FIELD(X, double, disabledOpacity, number)                                                    \
  SLOT(X, KestSelectTheme, selectTheme)                                                        \
  SLOT(X, KestOptionTheme, optionTheme)                                                        \
  SLOT(X, KestCardTheme, cardTheme)                                                            \
  SLOT(X, KestSwitchTheme, switchTheme)                                                        \
  SLOT(X, KestCheckboxTheme, checkboxTheme)                                                    \
  SLOT(X, KestInputTheme, inputTheme)                                                          \
  SLOT(X, KestRadioTheme, radioTheme)                                                          \
  SLOT(X, KestToastTheme, primaryToastTheme)                                                   \
  SLOT(X, KestToastTheme, destructiveToastTheme)                                               \
  FIELD(X, KestBreakpoints::Ptr, breakpoints, breakpoints)                                     \
  SLOT(X, KestAlertTheme, primaryAlertTheme)                                                   \
  SLOT(X, KestAlertTheme, destructiveAlertTheme)                                               \
  SLOT(X, KestDialogTheme, primaryDialogTheme)                                                 \
  SLOT(X, KestDialogTheme, alertDialogTheme)                                                   \
  SLOT(X, KestSliderTheme, sliderTheme)                                                        \
  SHARED(X, KestSheetTheme, sheetTheme, kestSheetThemeDefault)                                 \
  SLOT(X, KestProgressTheme, progressTheme)                                                    \
  SLOT(X, KestAccordionTheme, accordionTheme)                                                  \
  SLOT(X, KestTableTheme, tableTheme)                                                          \
  SLOT(X, KestResizableTheme, resizableTheme)                                                  \
  FIELD(X, KestHoverStrategies, hoverStrategies, step)                                         \
  FIELD(X, bool, disableSecondaryBorder, step)                                                 \
  SLOT(X, KestTabsTheme, tabsTheme)                                                            \
  SLOT(X, KestContextMenuTheme, contextMenuTheme)                                              \
  SLOT(X, KestCalendarTheme, calendarTheme)                                                    \
  SHARED(X, KestDatePickerTheme, datePickerTheme, kestDatePickerThemeDefault)                  \
  SLOT(X, KestTimePickerTheme, timePickerTheme)                                                \
  SLOT(X, KestInputOTPTheme, inputOTPTheme)                                                    \
  SLOT(X, KestMenubarTheme, menubarTheme)                                                      \
  SLOT(X, KestSeparatorTheme, separatorTheme)                                                  \
  SLOT(X, KestToastStackTheme, toastStackTheme)                                                \
  SLOT(X, KestTextareaTheme, textareaTheme)                                                    \
  SLOT(X, KestDefaultKeyboardToolbarTheme, defaultKeyboardToolbarTheme)

// Drops an entry.
#define KEST_SLOTS_SKIP_FIELD(X, Type, name, kind)
#define KEST_SLOTS_SKIP_SLOT(X, Record, name)
#define KEST_SLOTS_SKIP_SHARED(X, Record, name, constant)

// The slots whose default is a variant method, as S(Record, name).
#define KEST_SLOTS_CALL_SLOT(S, Record, name) S(Record, name)
#define KEST_VARIANT_SLOTS(S)                                                                  \
  KEST_THEME_DATA_SLOTS(S, KEST_SLOTS_SKIP_FIELD, KEST_SLOTS_CALL_SLOT, KEST_SLOTS_SKIP_SHARED)

// Every slot record, as R(Record) (a record may repeat).
#define KEST_SLOTS_RECORD_OF_SLOT(R, Record, name) R(Record)
#define KEST_SLOTS_RECORD_OF_SHARED(R, Record, name, constant) R(Record)
#define KEST_SLOT_RECORDS(R)                                                                   \
  KEST_THEME_DATA_SLOTS(R, KEST_SLOTS_SKIP_FIELD, KEST_SLOTS_RECORD_OF_SLOT,                    \
                        KEST_SLOTS_RECORD_OF_SHARED)

// All 65 as theme-contract fields F(type, name, kind); the slots are of kind
// theme.
#define KEST_SLOTS_FIELD_AS_FIELD(F, Type, name, kind) F(Type, name, kind)
#define KEST_SLOTS_SLOT_AS_FIELD(F, Record, name) F(std::shared_ptr<const Record>, name, theme)
#define KEST_SLOTS_SHARED_AS_FIELD(F, Record, name, constant)                                  \
  F(std::shared_ptr<const Record>, name, theme)
#define KEST_THEME_DATA_FIELDS(F)                                                              \
  KEST_THEME_DATA_SLOTS(F, KEST_SLOTS_FIELD_AS_FIELD, KEST_SLOTS_SLOT_AS_FIELD,                \
                        KEST_SLOTS_SHARED_AS_FIELD)
