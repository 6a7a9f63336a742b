#pragma once

// The about dialog: the product, its version and a fixed second line.

#include "core/async/one_shot.h"
#include "kest/src/components/dialog.h"

#include <optional>

namespace tarnwick {

// The line under the version.
extern const QString kAboutSecondLine;

class AboutTarnwickDialog : public kest::KestDialog {
  Q_OBJECT
public:
  explicit AboutTarnwickDialog(QString versionLabel, QWidget *parent = nullptr);
  const QString &versionLabel() const { return _versionLabel; }

private:
  QString _versionLabel;
};

// Closes on "OK" or a click outside; the answer carries no value.
OneShot<std::optional<bool>> showAboutTarnwick(QWidget *context, const QString &versionLabel);

} // namespace tarnwick
