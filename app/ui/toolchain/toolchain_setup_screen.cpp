/*
 * Shows a spinner and runs the set-up from one coroutine started after the first frame. Each turn
 * of its loop reads the inventory, deals with the first matter outstanding and starts over, so
 * every decision rests on fresh state. The order is the Flutter notice, the old install, manual
 * updates, then planning and the set-up dialog. _driveEnded is set when the loop is left by its
 * condition or a break while the screen still exists.
 */
#include "app/ui/toolchain/toolchain_setup_screen.h"

#include "app/toolchain/toolchain_controller.h"
#include "app/ui/toolchain/toolchain_setup_dialog.h"
#include "app/widgets/landing_scaffold.h"
#include "core/async/async.h"
#include "kest/src/components/spinner.h"
#include "kest/src/utils/clock.h"

#include <QResizeEvent>
#include <QTimer>

namespace tarnwick {
using namespace kest;

namespace {

// Keeps its child at its size hint in its middle.
class Centred final : public KestWidget {
public:
  Centred(QWidget *child, QWidget *parent) : KestWidget(parent), _child(child) { child->setParent(this); }

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    const QSize hint = _child->sizeHint();
    // In a width of 100 a hint of 20 puts the child at x 40. A child larger than the space gets a
    // negative offset and sticks out equally on both sides.
    KestWidget::placeBox(_child, QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
  }

private:
  QWidget *_child;
};

} // namespace

ToolchainSetupScreen::ToolchainSetupScreen(ToolchainController *controller, QuitAction quit, QWidget *parent)
    : KestWidget(parent), _controller(controller), _quit(std::move(quit)) {
  auto *spinner = new KestSpinner({.color = Color(0xFFFFFFFF)});
  _scaffold = new LandingScaffold(new Centred(spinner, nullptr), this);
  // After the first frame: the dialogs need the screen in its route.
  afterFrame(this, [this] { detach(drive(), QStringLiteral("ToolchainSetupScreen")); });
}

void ToolchainSetupScreen::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  _scaffold->setGeometry(rect());
}

QCoro::Task<> ToolchainSetupScreen::drive() {
  QPointer<ToolchainSetupScreen> self(this);
  QPointer<ToolchainController> controller = _controller;
  // Copied because the coroutine can outlive the screen and its members.
  const QuitAction quit = _quit;
  const auto alive = [&] { return self && controller; };
  while (alive()) {
    const ToolchainInventory inventory = controller->toolchain().inventory();
    if (!inventory.needsSetup() && !controller->needsFlutterNotice())
      break;
    if (controller->needsFlutterNotice()) {
      QCoro::Task<bool> notice = showFlutterShimNotice(this, controller, quit);
      const bool chosen = co_await notice;
      if (!alive())
        co_return;
      // Without this the notice is still due, so a declined one opens again on the next turn.
      if (chosen)
        controller->acknowledgeFlutterNotice();
      continue;
    }
    if (inventory.legacyInstallFound) {
      // The notice about the old install appears only when no Flutter was found; otherwise the
      // removal starts without it.
      if (!inventory.flutterFound()) {
        QCoro::Task<> notice = showLegacyInstallNotice(this);
        co_await notice;
        if (!alive())
          co_return;
      }
      QCoro::Task<std::optional<QString>> removal = controller->removeLegacyInstall();
      const std::optional<QString> failure = co_await removal;
      if (!alive())
        co_return;
      if (failure) {
        QCoro::Task<> shown = showToolchainSetupErrorDialog(
            this, *failure, QStringLiteral("Could not remove the old tools"), quit);
        co_await shown;
      }
      // After a failure this is the retry: the removal runs again as long as the inventory still
      // reports the old install.
      continue;
    }
    if (!inventory.needsManualUpdate().empty()) {
      QCoro::Task<> shown = showManualUpdateDialog(this, controller, quit);
      co_await shown;
      // No check is needed after this await, because the loop's condition tests both pointers
      // before they are used again.
      continue;
    }
    QCoro::Task<std::optional<QString>> planning = controller->preflight();
    const std::optional<QString> failure = co_await planning;
    if (!alive())
      co_return;
    if (failure) {
      QCoro::Task<> shown = showToolchainSetupErrorDialog(this, *failure, QStringLiteral("Could not prepare the install"), quit);
      co_await shown;
      continue;
    }
    // Read anew, since the copy taken at the start of the turn is older than the planning.
    if (controller->toolchain().inventory().installable().empty())
      break;
    QCoro::Task<> setup = showToolchainSetupDialog(this, controller, quit);
    co_await setup;
  }
  if (self)
    _driveEnded = true;
}

} // namespace tarnwick

#include "moc_toolchain_setup_screen.cpp"
