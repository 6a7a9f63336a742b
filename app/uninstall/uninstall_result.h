#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// What an uninstall left undone: the labels of the steps that failed, in the
// order they ran.
struct UninstallResult {
  QStringList failedSteps;
  bool isClean() const { return failedSteps.isEmpty(); }
};

// The uninstall never removes the program itself; these tell the user how.
extern const QString removeAppNow;
extern const QString removeAppAfterward;

} // namespace tarnwick
