#pragma once

// The first screen while the computer is below the hardware requirements:
// the landing frame, and over it a dialog that only "Try Anyway" or "Quit"
// ends.

#include "app/platform/system_requirements/system_requirements.h"
#include "kest/src/components/dialog.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <functional>

namespace tarnwick {

class LandingScaffold;

class SystemRequirementsDialog : public kest::KestDialog {
  Q_OBJECT
public:
  // "Try Anyway" closes with true; "Quit" runs `onQuit`.
  SystemRequirementsDialog(QList<RequirementShortfall> shortfalls, std::function<void()> onQuit,
                           QWidget *parent = nullptr);

  // The table's cells, row by row.
  QList<QStringList> rows() const;

private:
  QList<RequirementShortfall> _shortfalls;
  std::function<void()> _onQuit;
};

class SystemRequirementsScreen : public kest::KestWidget {
  Q_OBJECT
public:
  // `onQuit` is the process's immediate end; tests pass their own.
  explicit SystemRequirementsScreen(SystemRequirementsController *controller, std::function<void()> onQuit = {},
                                    QWidget *parent = nullptr);

  SystemRequirementsController *controller() const { return _controller; }
  LandingScaffold *scaffold() const { return _scaffold; }
  // How many times the dialog was shown.
  int asks() const { return _asks; }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  bool shouldAsk() const;
  void ask();

  QPointer<SystemRequirementsController> _controller;
  std::function<void()> _onQuit;
  LandingScaffold *_scaffold;
  int _asks = 0;
  bool _asking = false;
};

} // namespace tarnwick
