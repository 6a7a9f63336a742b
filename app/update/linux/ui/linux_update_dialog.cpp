/*
 * Shows an update's progress in one dialog driven by a single phase value: each change of phase
 * rebuilds the title, text, body and buttons from it. It starts with a check, or with an item at
 * hand goes straight to its verdict; installing leads through download and installation to the
 * exit, an error or back to the offer. Check, install and skip run as detached coroutines that
 * hold a guarded pointer and test mounted() after waiting, since the dialog can close under them.
 * State that a phase displays must be stored before setPhase, which reads it at once.
 */
#include "app/update/linux/ui/linux_update_dialog.h"

#include "app/platform/linux/running_app_image.h"
#include "app/widgets/determinate_progress.h"
#include "app/widgets/dialog_body.h"
#include "app/widgets/error_banner.h"
#include "core/async/async.h"
#include "core/host/errors.h"
#include "kest/src/components/button.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/text.h"

#include <QTimer>

namespace tarnwick {
using kest::KestButton;
using kest::KestButtonVariant;

namespace {

const QString kContext = QStringLiteral("LinuxUpdateDialog");

kest::KestDialogProps dialogProps(LinuxUpdatePhase phase) {
  // Wide enough that a progress bar reads as one, and one width in every
  // phase, so the dialog does not jump when a phase's text is shorter.
  kest::KestDialogProps props{.variant = kest::KestDialogVariant::alert,
                              .constraints = kest::BoxConstraints{.minWidth = 512, .maxWidth = 512}};
  if (phase == LinuxUpdatePhase::available) {
    // "Skip This Version" at the start, the other two at the end.
    props.actionsMainAxisSize = kest::MainAxisSize::max;
    // There is free space to share out only when the row takes the full width, so the two settings
    // belong together.
    props.actionsMainAxisAlignment = kest::MainAxisAlignment::spaceBetween;
  }
  return props;
}

} // namespace

LinuxUpdateDialog::LinuxUpdateDialog(LinuxUpdateDialogConfig config, QWidget *parent)
    : KestDialog(dialogProps(LinuxUpdatePhase::checking), parent), _config(std::move(config)),
      _phase(LinuxUpdatePhase::checking) {
  // A given item means the check was already made, so the phase is decided here and no check is
  // started, whichever way the comparison goes.
  if (_config.item) {
    // An item that is not newer than this copy is not offered.
    if (isNewerBuild(*_config.item, _config.currentVersion)) {
      _item = _config.item;
      _phase = LinuxUpdatePhase::available;
    } else {
      // _item stays empty here, which makes install() and skip() do nothing.
      _phase = LinuxUpdatePhase::upToDate;
    }
  }
  // The phase must be settled before the first build, and the check starts only once there is
  // content to replace.
  rebuild();
  if (_phase == LinuxUpdatePhase::checking)
    runCheck();
}

// The installer holds a copy of this cancellation, so a transfer still under way is told to stop
// however the dialog goes away.
LinuxUpdateDialog::~LinuxUpdateDialog() {
  if (_cancellation)
    _cancellation->cancel();
}

// False from the moment close() decides to pop, even while the widget still exists, so late
// results of the coroutines are dropped.
bool LinuxUpdateDialog::mounted() const {
  if (_closed)
    return false;
  const kest::KestRoute *route = kest::KestRoute::maybeOf(this);
  return route && route->isActive();
}

// This label and the current version's pass the same two versions in opposite order, so each is
// worded with the other in view.
QString LinuxUpdateDialog::newVersionLabel() const {
  return _item ? copyVersionLabel(_item->version, _config.currentVersion) : QString();
}

QString LinuxUpdateDialog::currentVersionLabel() const {
  return _item ? copyVersionLabel(_config.currentVersion, _item->version) : _config.currentVersion.version;
}

QString LinuxUpdateDialog::titleText() const {
  switch (_phase) {
  case LinuxUpdatePhase::checking:
    return QStringLiteral("Checking for updates\u2026");
  case LinuxUpdatePhase::upToDate:
    return QStringLiteral("You're up to date");
  case LinuxUpdatePhase::checkFailed:
    return QStringLiteral("Could not check for updates");
  case LinuxUpdatePhase::available:
    return QStringLiteral("Tarnwick ") + newVersionLabel() + QStringLiteral(" is available");
  case LinuxUpdatePhase::downloading:
    return QStringLiteral("Downloading Tarnwick ") + newVersionLabel();
  case LinuxUpdatePhase::installing:
    return QStringLiteral("Installing Tarnwick ") + newVersionLabel();
  case LinuxUpdatePhase::installedNotStarted:
    return QStringLiteral("Tarnwick ") + newVersionLabel() + QStringLiteral(" is installed");
  case LinuxUpdatePhase::failed:
    return QStringLiteral("Could not update Tarnwick");
  }
  // The switch has no default, so a compiler can warn when a new phase lacks a title; this return
  // only serves values outside the enum.
  return {};
}

std::optional<QString> LinuxUpdateDialog::descriptionText() const {
  switch (_phase) {
  case LinuxUpdatePhase::upToDate:
    return QStringLiteral("Tarnwick ") + _config.currentVersion.version + QStringLiteral(" is the newest version.");
  case LinuxUpdatePhase::available:
    return QStringLiteral("You have ") + currentVersionLabel() +
           QStringLiteral(". Installing restarts Tarnwick, which stops the server if it is running.");
  default:
    return std::nullopt;
  }
}

// Finds a button by the label that rebuild() stored as its object name. The result is null when
// the current phase has no such button, such as "Later" during a download.
KestButton *LinuxUpdateDialog::button(const QString &label) const {
  for (KestButton *b : _buttons)
    if (b->objectName() == label)
      return b;
  return nullptr;
}

// The body and buttons are made anew, so pointers to them must not be kept across this call.
void LinuxUpdateDialog::setPhase(LinuxUpdatePhase phase) {
  _phase = phase;
  rebuild();
}

QWidget *LinuxUpdateDialog::buildBody() {
  // Phases without a bar leave this null, and onProgress() relies on that to know there is nothing
  // to update.
  _progress = nullptr;
  switch (_phase) {
  case LinuxUpdatePhase::checking:
    _progress = new DeterminateProgress(DeterminateProgressProps{}, this);
    break;
  case LinuxUpdatePhase::downloading:
    _progress = new DeterminateProgress(DeterminateProgressProps{}, this);
    // Fills the new bar from the stored counts. install() has just set them to 0 of the item's
    // length, so received is below any positive total and onProgress() cannot change the phase in
    // the middle of this build.
    onProgress(_received, _total);
    break;
  case LinuxUpdatePhase::installing:
    _progress = new DeterminateProgress({.caption = QStringLiteral("Checking the download and restarting\u2026")}, this);
    break;
  case LinuxUpdatePhase::checkFailed:
  case LinuxUpdatePhase::installedNotStarted:
  case LinuxUpdatePhase::failed:
    // The text is read during the rebuild, so _error has to be set before the phase changes.
    return new DialogBody(new ErrorBanner({.message = _error.value_or(QString())}, this), this);
  case LinuxUpdatePhase::upToDate:
  case LinuxUpdatePhase::available:
    return new DialogBody(nullptr, this);
  }
  return new DialogBody(_progress, this);
}

void LinuxUpdateDialog::rebuild() {
  // The layout of the action row depends on the phase, so the props are renewed along with the
  // content.
  setProps(dialogProps(_phase));
  setTitle(new kest::KestText({.text = titleText()}));
  const std::optional<QString> description = descriptionText();
  setDescription(description ? new kest::KestText({.text = *description}) : nullptr);
  setChild(buildBody());

  // A press may rebuild the row under the pressed button, so actions run
  // in the next turn of the event loop.
  QPointer<LinuxUpdateDialog> self(this);
  auto make = [this, self](const QString &label, KestButtonVariant variant, void (LinuxUpdateDialog::*action)()) {
    auto *b = new KestButton({.variant = variant}, new kest::KestText({.text = label}), this);
    b->setObjectName(label);
    // A null action gives a disabled button.
    if (action)
      b->setOnPressed([self, action] {
        // The dialog may be destroyed between the press and the next turn; as the timer's context
        // object it then takes the pending call with it.
        QTimer::singleShot(0, self, [self, action] {
          if (self)
            (self.data()->*action)();
        });
      });
    else
      b->setEnabledProp(false);
    return b;
  };
  _buttons.clear();
  std::vector<QWidget *> actions;
  switch (_phase) {
  case LinuxUpdatePhase::checking:
    _buttons = {make(QStringLiteral("Cancel"), KestButtonVariant::outline, &LinuxUpdateDialog::close)};
    break;
  case LinuxUpdatePhase::upToDate:
  case LinuxUpdatePhase::checkFailed:
  case LinuxUpdatePhase::installedNotStarted:
    _buttons = {make(QStringLiteral("OK"), KestButtonVariant::primary, &LinuxUpdateDialog::close)};
    break;
  case LinuxUpdatePhase::available: {
    _buttons = {make(QStringLiteral("Skip This Version"), KestButtonVariant::ghost, &LinuxUpdateDialog::skip),
                make(QStringLiteral("Later"), KestButtonVariant::outline, &LinuxUpdateDialog::close),
                make(QStringLiteral("Install and Restart"), KestButtonVariant::primary, &LinuxUpdateDialog::install)};
    // Grouping the last two buttons leaves the row two children, which spaceBetween puts at its
    // two ends. Three separate children would leave "Later" in the middle.
    auto *end = new kest::KestFlex(kest::Axis::horizontal, this);
    end->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
    end->flexLayout()->setSpacing(8);
    end->flexLayout()->addWidget(_buttons[1]);
    end->flexLayout()->addWidget(_buttons[2]);
    actions = {_buttons[0], end};
    break;
  }
  case LinuxUpdatePhase::downloading:
    _buttons = {make(QStringLiteral("Cancel"), KestButtonVariant::outline, &LinuxUpdateDialog::cancelDownload)};
    break;
  case LinuxUpdatePhase::installing:
    // All bytes have arrived and the file is being checked and put in place, so this button no
    // longer cancels; the destructor still does.
    _buttons = {make(QStringLiteral("Cancel"), KestButtonVariant::outline, nullptr)};
    break;
  case LinuxUpdatePhase::failed:
    // _item survives a failure, so "Try Again" can call install() for the same item.
    _buttons = {make(QStringLiteral("Close"), KestButtonVariant::outline, &LinuxUpdateDialog::close),
                make(QStringLiteral("Try Again"), KestButtonVariant::primary, &LinuxUpdateDialog::install)};
    break;
  }
  if (actions.empty())
    actions.assign(_buttons.begin(), _buttons.end());
  setActions(actions);
}

void LinuxUpdateDialog::onProgress(qint64 received, qint64 total) {
  _received = received;
  _total = total;
  // Progress reports only bytes, so the last byte is taken as the start of the checking and
  // installing phase. With a total of 1000, 400 sets the bar to 0.4 and 1000 switches the phase. A
  // total of 0 gives no fraction and never switches.
  if (_phase == LinuxUpdatePhase::downloading && total > 0 && received >= total) {
    setPhase(LinuxUpdatePhase::installing);
    return;
  }
  if (_progress && _phase == LinuxUpdatePhase::downloading) {
    _progress->setValue(total > 0 ? std::optional<double>(double(received) / double(total)) : std::nullopt);
    _progress->setCaption(formatTransferCaption(received, total));
  }
}

void LinuxUpdateDialog::runCheck() {
  if (!_config.check)
    return;
  // The coroutine lambda captures nothing and takes what it needs as parameters, which are kept in
  // the coroutine's frame. Captures would belong to the temporary lambda, which is gone after the
  // first suspension.
  detach(
      [](QPointer<LinuxUpdateDialog> self, std::function<QCoro::Task<std::optional<AppcastItem>>()> check)
          -> QCoro::Task<void> {
        try {
          QCoro::Task<std::optional<AppcastItem>> checking = check();
          std::optional<AppcastItem> item = co_await std::move(checking);
          if (!self || !self->mounted())
            co_return;
          // No item and an item that is not newer end the same way, as up to date.
          if (item && isNewerBuild(*item, self->_config.currentVersion)) {
            self->_item = std::move(item);
            self->setPhase(LinuxUpdatePhase::available);
          } else {
            self->setPhase(LinuxUpdatePhase::upToDate);
          }
        } catch (...) {
          if (!self || !self->mounted())
            co_return;
          self->_error = errorText(std::current_exception());
          self->setPhase(LinuxUpdatePhase::checkFailed);
        }
      }(QPointer<LinuxUpdateDialog>(this), _config.check),
      kContext);
}

void LinuxUpdateDialog::install() {
  if (!_item || !_config.installer || !mounted())
    return;
  // A cancellation settles once and stays settled, so each attempt needs a fresh one; reusing the
  // last would cancel a retry at once.
  UpdateCancellation cancellation;
  _cancellation = cancellation;
  _received = 0;
  _total = _item->length;
  _error.reset();
  setPhase(LinuxUpdatePhase::downloading);
  QPointer<LinuxUpdateDialog> self(this);
  // Reports can still arrive after the dialog has closed or been destroyed, so each one tests for
  // that first.
  LinuxUpdateOperations::Progress progress = [self](qint64 received, qint64 total) {
    if (self && self->mounted())
      self->onProgress(received, total);
  };
  detach(
      [](QPointer<LinuxUpdateDialog> self, LinuxUpdateInstaller installer, AppcastItem item,
         UpdateCancellation cancellation, LinuxUpdateOperations::Progress progress) -> QCoro::Task<void> {
        try {
          QCoro::Task<bool> installing = installer(std::move(item), cancellation, std::move(progress));
          const bool exiting = co_await std::move(installing);
          // When the exit was requested there is nothing left to show, so the phase is left alone.
          if (exiting || !self || !self->mounted())
            co_return;
          // False means the download was cancelled or discarded. The item is still there, so the
          // offer comes back and can be taken again.
          self->setPhase(LinuxUpdatePhase::available);
        } catch (const UpdateInstalledException &e) {
          if (!self || !self->mounted())
            co_return;
          self->_error = e.message();
          self->setPhase(LinuxUpdatePhase::installedNotStarted);
        } catch (...) {
          if (!self || !self->mounted())
            co_return;
          self->_error = errorText(std::current_exception());
          self->setPhase(LinuxUpdatePhase::failed);
        }
      }(self, _config.installer, *_item, cancellation, std::move(progress)),
      kContext);
}

void LinuxUpdateDialog::skip() {
  if (!_item)
    return;
  QPointer<LinuxUpdateDialog> self(this);
  detach(
      [](QPointer<LinuxUpdateDialog> self, std::function<QCoro::Task<void>(AppcastItem)> skip,
         AppcastItem item) -> QCoro::Task<void> {
        // The dialog closes only after the skip has completed; if it throws, the dialog stays
        // open. Without a skip function it just closes.
        if (skip) {
          QCoro::Task<void> skipping = skip(std::move(item));
          co_await std::move(skipping);
        }
        if (self && self->mounted())
          self->close();
      }(self, _config.skip, *_item),
      kContext);
}

// Changes no phase itself: the dialog returns to the offer once the installer has noticed the
// cancellation and returned false.
void LinuxUpdateDialog::cancelDownload() {
  if (_cancellation)
    _cancellation->cancel();
}

void LinuxUpdateDialog::close() {
  if (!mounted())
    return;
  kest::KestRoute *route = kest::KestRoute::maybeOf(this);
  // pop() acts on the navigator's top route, so with another route above this one it would close
  // that one instead. The route cannot be null here, as mounted() has just found it.
  if (route->isCurrent()) {
    // Set before the pop, so anything that runs during it already sees the dialog as closed.
    _closed = true;
    route->navigator()->pop();
  }
}

} // namespace tarnwick

#include "moc_linux_update_dialog.cpp"
