#pragma once

// The four dialogs of the desktop integration: adding the studio to the
// app menu, replacing an older added copy with this one, opening a newer
// added copy instead of this one, and removing the studio from the menu.

#include "app/platform/linux/desktop_entry.h"
#include "core/util/enum.h"
#include "kest/src/components/dialog.h"

#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace kest {
class KestButton;
class KestCheckbox;
} // namespace kest

namespace tarnwick {

class ErrorBanner;

#define TARNWICK_ADD_TO_APPLICATIONS_ANSWER(V) V(added) V(notNow) V(never)
TARNWICK_ENUM(AddToApplicationsAnswer, TARNWICK_ADD_TO_APPLICATIONS_ANSWER)

using DesktopIntegrationChange = std::function<QCoro::Task<void>()>;

// A dialog whose primary action runs a change that may fail: busy while it
// runs, the failure shown in a banner and the dialog kept for another try.
class DesktopChangeDialog : public kest::KestDialog {
  Q_OBJECT
public:
  bool busy() const { return _busy; }
  const std::optional<QString> &error() const { return _error; }
  kest::KestButton *secondaryButton() const { return _secondary; }
  kest::KestButton *primaryButton() const { return _primary; }
  // Null while there is no error.
  ErrorBanner *banner() const;

protected:
  DesktopChangeDialog(DesktopIntegrationChange change, QString primaryLabel, QString busyLabel,
                      QString secondaryLabel, QWidget *parent);
  // Builds the action row; `leading`, when given, stands at its start.
  void finish(QWidget *leading = nullptr);
  virtual void closeSecondary() = 0;
  virtual void closeDone() = 0;
  virtual void busyChanged() {}
  // A failed change left the AppImage in ~/AppImages: the description no
  // longer says it goes there.
  virtual void appImageMoved() {}
  void closeWith(std::any value);

private:
  void run();
  void refreshState();

  DesktopIntegrationChange _change;
  QString _primaryLabel;
  QString _busyLabel;
  bool _busy = false;
  std::optional<QString> _error;
  kest::KestButton *_secondary;
  kest::KestButton *_primary;
};

// Closes with an AddToApplicationsAnswer.
class AddToApplicationsDialog : public DesktopChangeDialog {
  Q_OBJECT
public:
  struct Config {
    DesktopIntegrationChange onAdd;
    std::optional<QString> folder;
    bool keepsOriginal = false;
    std::optional<QString> replacedPath;
    bool isOffer = false;
  };
  explicit AddToApplicationsDialog(Config config, QWidget *parent = nullptr);

  static QString descriptionFor(const Config &config);
  // Null unless it is the offer.
  kest::KestCheckbox *dontAskAgain() const { return _dontAsk; }

protected:
  void closeSecondary() override;
  void closeDone() override;
  void busyChanged() override;
  void appImageMoved() override;

private:
  Config _config;
  bool _dontAskAgain = false;
  kest::KestCheckbox *_dontAsk = nullptr;
};

// This copy is newer than the added one. Closes with true once replaced.
class ReplaceAddedCopyDialog : public DesktopChangeDialog {
  Q_OBJECT
public:
  ReplaceAddedCopyDialog(AppVersion running, AppVersion added, DesktopIntegrationChange onReplace,
                         std::optional<QString> folder, bool keepsOriginal, QWidget *parent = nullptr);

  static QString titleFor(const AppVersion &running, const AppVersion &added);
  static QString descriptionFor(const AppVersion &running, const AppVersion &added,
                                const std::optional<QString> &folder, bool keepsOriginal);

protected:
  void closeSecondary() override;
  void closeDone() override;
  void appImageMoved() override;

private:
  AppVersion _running;
  AppVersion _added;
};

// The added copy is newer. Closes with true to open it.
class OlderCopyDialog : public kest::KestDialog {
  Q_OBJECT
public:
  OlderCopyDialog(AppVersion running, AppVersion added, QWidget *parent = nullptr);
  kest::KestButton *keepButton() const { return _keep; }
  kest::KestButton *openButton() const { return _open; }

private:
  kest::KestButton *_keep;
  kest::KestButton *_open;
};

// Closes with true to remove.
class RemoveFromApplicationsDialog : public kest::KestDialog {
  Q_OBJECT
public:
  explicit RemoveFromApplicationsDialog(QString appImagePath, QWidget *parent = nullptr);
  kest::KestButton *cancelButton() const { return _cancel; }
  kest::KestButton *removeButton() const { return _remove; }

private:
  kest::KestButton *_cancel;
  kest::KestButton *_remove;
};

} // namespace tarnwick
