#pragma once

// The Linux update dialog: it checks (when opened from the menu), offers a
// newer build, downloads it with progress, installs it and lets the studio
// exit so that the new AppImage starts.

#include "app/platform/linux/desktop_entry.h"
#include "app/update/linux/appcast.h"
#include "app/update/linux/linux_updater.h"
#include "app/widgets/determinate_progress.h"
#include "core/util/enum.h"
#include "kest/src/components/dialog.h"

#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace kest {
class KestButton;
class KestText;
} // namespace kest

namespace tarnwick {

#define TARNWICK_LINUX_UPDATE_PHASE(V)                                                                                 \
  V(checking) V(upToDate) V(checkFailed) V(available) V(downloading) V(installing) V(installedNotStarted) V(failed)
TARNWICK_ENUM(LinuxUpdatePhase, TARNWICK_LINUX_UPDATE_PHASE)

// Downloads and installs an item; true when the studio is exiting into the
// new AppImage, false when nothing was installed.
using LinuxUpdateInstaller =
    std::function<QCoro::Task<bool>(AppcastItem, UpdateCancellation, LinuxUpdateOperations::Progress)>;

struct LinuxUpdateDialogConfig {
  // The check of the menu command; absent when an item was found beforehand.
  std::function<QCoro::Task<std::optional<AppcastItem>>()> check;
  AppVersion currentVersion;
  std::optional<AppcastItem> item;
  LinuxUpdateInstaller installer;
  std::function<QCoro::Task<void>(AppcastItem)> skip;
};

class LinuxUpdateDialog : public kest::KestDialog {
  Q_OBJECT
public:
  explicit LinuxUpdateDialog(LinuxUpdateDialogConfig config, QWidget *parent = nullptr);
  // Stops a running download, which removes its part file.
  ~LinuxUpdateDialog() override;

  LinuxUpdatePhase phase() const { return _phase; }
  const std::optional<AppcastItem> &item() const { return _item; }
  const std::optional<QString> &error() const { return _error; }
  qint64 received() const { return _received; }
  qint64 total() const { return _total; }

  QString titleText() const;
  std::optional<QString> descriptionText() const;
  // The buttons of the phase, in row order.
  const std::vector<kest::KestButton *> &buttons() const { return _buttons; }
  kest::KestButton *button(const QString &label) const;
  // Null outside the progress phases.
  DeterminateProgress *progress() const { return _progress; }

  // "Tarnwick <new version>"'s version text and the current one, told apart
  // by build when their texts are equal.
  QString newVersionLabel() const;
  QString currentVersionLabel() const;

  // The actions of the buttons.
  void install();
  void skip();
  void cancelDownload();
  void close();

private:
  bool mounted() const;
  void setPhase(LinuxUpdatePhase phase);
  void rebuild();
  QWidget *buildBody();
  void runCheck();
  void onProgress(qint64 received, qint64 total);

  LinuxUpdateDialogConfig _config;
  LinuxUpdatePhase _phase;
  std::optional<AppcastItem> _item;
  std::optional<QString> _error;
  qint64 _received = 0;
  qint64 _total = 0;
  std::optional<UpdateCancellation> _cancellation;
  bool _closed = false;
  std::vector<kest::KestButton *> _buttons;
  QPointer<DeterminateProgress> _progress;
};

} // namespace tarnwick
