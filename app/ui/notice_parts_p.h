#pragma once

// What the two project notices share: their "Don't show this again" flag in
// the preferences, and their action row with the box at the left.

#include "app/platform/preferences/preferences_store.h"
#include "app/theme/app_theme.h"
#include "app/ui/logging_p.h"
#include "core/host/errors.h"
#include "kest/src/components/checkbox.h"
#include "kest/src/raw_components/flex_layout.h"

#include <vector>

namespace tarnwick {

// An unreadable store counts as not turned off: the notice shows.
inline bool noticeTurnedOff(const QString &key) {
  try {
    return openPreferences()->getBool(key).value_or(false);
  } catch (const std::exception &error) {
    qCWarning(uiLog).noquote() << "Cannot read" << key + ":" << errorText(error);
    return false;
  }
}

inline void turnNoticeOff(const QString &key) {
  try {
    openPreferences()->setBool(key, true);
  } catch (const std::exception &error) {
    qCWarning(uiLog).noquote() << "Cannot store" << key + ":" << errorText(error);
  }
}

// The box "Don't show this again" bound to `flag`.
inline kest::KestCheckbox *dontShowAgainBox(bool *flag, QWidget *parent) {
  auto *box = new kest::KestCheckbox({.label = QStringLiteral("Don't show this again")}, parent);
  box->setOnChanged([box, flag](bool value) {
    *flag = value;
    box->setValue(value);
  });
  return box;
}

// The buttons of the right end, `gap` apart.
inline QWidget *buttonRow(const std::vector<QWidget *> &buttons, double gap, QWidget *parent) {
  auto *row = new kest::KestFlex(kest::Axis::horizontal, parent);
  row->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
  row->flexLayout()->setSpacing(gap);
  for (QWidget *b : buttons)
    row->flexLayout()->addWidget(b);
  return row;
}

} // namespace tarnwick
