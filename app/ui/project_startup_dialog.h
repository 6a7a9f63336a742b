#pragma once

// The notice shown while a just-opened project is first built and started.
// It closes itself once the preview is ready, and can be turned off for
// good.

#include "app/dev_server/brevix_process_controller.h"
#include "kest/src/components/dialog.h"

#include <QUrl>

#include <qcorotask.h>

#include <functional>

namespace kest {
class KestButton;
class KestCheckbox;
} // namespace kest

namespace tarnwick {

inline const QString kStartupNoticeDismissedKey = QStringLiteral("project.startup_notice_dismissed");

using UrlOpener = std::function<QCoro::Task<void>(QUrl url)>;
// openUrl with the host's rules.
UrlOpener defaultUrlOpener();

// Closes with its box's value: by "Dismiss", or by itself when the preview
// became ready while it is the topmost route.
class ProjectStartupDialog : public kest::KestDialog {
  Q_OBJECT
public:
  ProjectStartupDialog(BrevixProcessController &process, UrlOpener openUrl, QWidget *parent = nullptr);

  bool dontShowAgain() const { return _dontShowAgain; }
  kest::KestCheckbox *checkbox() const { return _checkbox; }
  kest::KestButton *promptGeneratorButton() const { return _prompt; }
  kest::KestButton *dismissButton() const { return _dismiss; }

private:
  void close();
  void onProcessChanged();

  QPointer<BrevixProcessController> _process;
  UrlOpener _openUrl;
  bool _dontShowAgain = false;
  kest::KestCheckbox *_checkbox;
  kest::KestButton *_prompt;
  kest::KestButton *_dismiss;
};

// Shows the notice over `context` unless it was turned off, and stores a
// ticked box.
QCoro::Task<void> maybeShowProjectStartupNotice(QWidget *context, BrevixProcessController &process,
                                                UrlOpener openUrl = defaultUrlOpener());

} // namespace tarnwick
