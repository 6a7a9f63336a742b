/*
 * Asks the user of a computer below the hardware requirements whether to go on, in an alert dialog
 * over the landing frame. The constructor schedules ask() for after the frame; ask() shows the
 * dialog with a copy of the controller's shortfalls, and a coroutine waits for its answer. An
 * answer of true goes to the controller's tryAnyway(), while a dialog that ends without one is
 * shown again as long as shouldAsk() holds. Quit runs the callback and gives no answer of its own.
 */
#include "app/ui/system_requirements_screen.h"

#include "app/platform/host_channels/process_exit.h"
#include "app/ui/ui_parts_p.h"
#include "app/widgets/dialog_body.h"
#include "app/widgets/landing_scaffold.h"
#include "core/async/async.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/clock.h"

#include <QGridLayout>

namespace tarnwick {

namespace {

// One table row: the name, what the computer has, what is needed. A memory shortfall with 4
// against 8 gives "Memory", "4 GB", "8 GB needed".
QStringList cells(const RequirementShortfall &shortfall) {
  const QString have = QString::number(shortfall.have());
  const QString need = QString::number(shortfall.need());
  if (shortfall.kind() == RequirementKind::memory)
    return {QStringLiteral("Memory"), have + QStringLiteral(" GB"), need + QStringLiteral(" GB needed")};
  // Any kind but memory lands here. Only the middle cell has a singular: 1 against 4 reads "1
  // core", "4 cores needed".
  return {QStringLiteral("Processor"),
          shortfall.have() == 1 ? QStringLiteral("1 core") : have + QStringLiteral(" cores"),
          need + QStringLiteral(" cores needed")};
}

} // namespace

SystemRequirementsDialog::SystemRequirementsDialog(QList<RequirementShortfall> shortfalls,
                                                   std::function<void()> onQuit, QWidget *parent)
    : KestDialog({.variant = kest::KestDialogVariant::alert}, parent), _shortfalls(std::move(shortfalls)),
      _onQuit(std::move(onQuit)) {
  // Back requests are refused: only the two buttons end it.
  new kest::KestPopGuard(this, false);
  setTitle(tarnwick::text(QStringLiteral("Tarnwick is unlikely to run on this computer")));
  setDescription(tarnwick::text(QStringLiteral(
      "Tarnwick runs a server, a database and your app side by side, and needs more than this computer has:")));

  auto *column = new kest::KestFlex(kest::Axis::vertical);
  column->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
  column->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::stretch);
  column->flexLayout()->setSpacing(12.0);
  auto *table = new QWidget;
  table->setObjectName(QStringLiteral("shortfalls"));
  auto *grid = new QGridLayout(table);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  for (int row = 0; row < _shortfalls.size(); ++row) {
    const QStringList texts = cells(_shortfalls[row]);
    for (int col = 0; col < texts.size(); ++col)
      grid->addWidget(tarnwick::text(texts[col]), row, col);
  }
  // The last column takes the spare width, which keeps the first two next to each other.
  grid->setColumnStretch(2, 1);
  column->flexLayout()->addWidget(table);
  column->flexLayout()->addWidget(tarnwick::text(
      QStringLiteral("You can try anyway, but projects may be very slow to start, or may not start at all.")));
  setChild(new DialogBody(column));
  setActions({tarnwick::dialogAction(QStringLiteral("Try Anyway"), kest::KestButtonVariant::outline, this,
                               [this] { tarnwick::popWith(this, true); }),
              tarnwick::dialogAction(QStringLiteral("Quit"), kest::KestButtonVariant::primary, this, [this] {
                // Quit does not pop the dialog: it stays up until the callback ends the process.
                if (_onQuit)
                  _onQuit();
              })});
}

// Built by the same cells() as the grid, so the two hold equal texts.
QList<QStringList> SystemRequirementsDialog::rows() const {
  QList<QStringList> out;
  for (const RequirementShortfall &shortfall : _shortfalls)
    out.append(cells(shortfall));
  return out;
}

// An empty `onQuit` is replaced by quitApp(), so the dialog gets a callback that can be called.
SystemRequirementsScreen::SystemRequirementsScreen(SystemRequirementsController *controller,
                                                   std::function<void()> onQuit, QWidget *parent)
    : KestWidget(parent), _controller(controller),
      _onQuit(onQuit ? std::move(onQuit) : std::function<void()>([] { quitApp(); })) {
  _scaffold = new LandingScaffold(new QWidget, this);
  kest::afterFrame(this, [this] { ask(); });
}

void SystemRequirementsScreen::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  _scaffold->setGeometry(rect());
}

bool SystemRequirementsScreen::shouldAsk() const {
  return _controller && !_controller->shortfalls().isEmpty() && !_controller->triedAnyway();
}

void SystemRequirementsScreen::ask() {
  // _asking is set before the dialog opens and cleared when its answer arrives; a call in between
  // returns here and cannot stack a second dialog.
  if (_asking || !shouldAsk())
    return;
  _asking = true;
  ++_asks;
  const QList<RequirementShortfall> shortfalls = _controller->shortfalls();
  std::function<void()> onQuit = _onQuit;
  OneShot<std::optional<bool>> answer = kest::showKestDialog<bool>(
      this,
      [shortfalls, onQuit](QWidget *route) -> QWidget * {
        return new SystemRequirementsDialog(shortfalls, onQuit, route);
      },
      /*barrierDismissible=*/false);
  // Screen and answer are passed as parameters, not captured: parameters are kept in the
  // coroutine's frame, while captures would be gone with the temporary lambda at the first
  // suspension.
  detach(
      [](QPointer<SystemRequirementsScreen> self, OneShot<std::optional<bool>> answer) -> QCoro::Task<void> {
        const std::optional<bool> tryAnyway = co_await answer;
        // The screen can be destroyed while the dialog waits, so nothing of it is touched before
        // this check.
        if (!self)
          co_return;
        self->_asking = false;
        if (tryAnyway.value_or(false)) {
          // The controller is a QPointer and may also have gone during the wait.
          if (self->_controller)
            co_await self->_controller->tryAnyway();
          co_return;
        }
        // Popped without an answer (the routes were cleared): ask again.
        kest::afterFrame(self, [self] {
          if (self)
            self->ask();
        });
      }(this, answer),
      QStringLiteral("System requirements"));
}

} // namespace tarnwick

#include "moc_system_requirements_screen.cpp"
