// The about, settings, requirements and reset dialogs, shown in the studio
// root over the real controllers.

#include "app/ui/about_dialog.h"
#include "app/ui/reset_database_dialog.h"
#include "app/ui/settings/settings_dialog.h"
#include "app/ui/system_requirements_screen.h"
#include "app/util/format.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/landing_scaffold.h"
#include "core/async/async.h"
#include "tests/app/ui/toolchain/toolchain_ui_fixture.h"

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// A repair view that counts the resets it was asked for.
class CountingRepair : public DatabaseRepairView {
public:
  // Stays true even after a reset, so the tests judge by the count alone.
  bool databaseIsDamaged() const override { return true; }
  QCoro::Task<void> resetDatabase() override {
    ++resets;
    co_return;
  }
  int resets = 0;
};

// The product is formed in qint64 from the first factor on: 8 GB is 8589934592 bytes, more than 32
// bits hold.
QCoro::Task<SystemHardware> hardware(qint64 gib, int processors) {
  co_return SystemHardware{gib * 1024 * 1024 * 1024, processors};
}

// The window, clock and toolchain controller come from the base fixture. A test first sets up its
// machine, calls make() if it needs the controller, then open(), and only then looks for the
// dialog.
class StudioDialogsTest : public ToolchainUiTest {
protected:
  // Gives the app an empty home page, lets the callback show a dialog from it, and moves the
  // manual clock on so that the dialog is in place on return.
  void open(std::function<void(QWidget *)> show) {
    home = new QWidget;
    showApp(home, QSize(900, 640));
    show(home);
    clock.advance(400ms);
  }
  kest::KestButton *button(const QString &label) const {
    // Buttons are found by object name, which matches their label here. Hidden ones of the same
    // name are passed over; with none visible the result is null, so the label must fit what is on
    // screen.
    for (auto *b : window->findChildren<kest::KestButton *>(label))
      if (b->isVisible())
        return b;
    return nullptr;
  }
  QStringList actionLabels(kest::KestDialog *dialog) const {
    QStringList out;
    // Visibility is asked relative to the dialog, so the answer does not depend on the window
    // being shown. Buttons without a name are left out, and the rest keep their child order, which
    // the tests compare exactly.
    for (auto *b : dialog->findChildren<kest::KestButton *>())
      if (!b->objectName().isEmpty() && b->isVisibleTo(dialog))
        out << b->objectName();
    return out;
  }
  std::unique_ptr<SystemRequirementsController> requirements(qint64 gib, int processors) {
    // The lambdas capture by value because the controller may keep them after this call has
    // returned.
    return awaitTask(SystemRequirementsController::create(
        {.readHardware = [gib, processors] { return hardware(gib, processors); },
         .openPreferences = [store = preferences] { return store; }}));
  }

  QWidget *home = nullptr;
};

TEST_F(StudioDialogsTest, AboutShowsTheVersionLabelAndClosesOnOk) {
  // Filled by the callback inside open(), so it is empty until the dialog has been asked for.
  std::optional<OneShot<std::optional<bool>>> answer;
  open([&](QWidget *context) { answer = showAboutTarnwick(context, QStringLiteral("Unknown version")); });
  auto *dialog = current<AboutTarnwickDialog>();
  ASSERT_NE(dialog, nullptr);
  auto *description = dialog->findChild<QWidget *>(QStringLiteral("description"));
  ASSERT_NE(description, nullptr);
  QStringList lines;
  for (auto *line : description->findChildren<kest::KestText *>())
    lines << line->props().text;
  EXPECT_EQ(lines, (QStringList{"Unknown version", kAboutSecondLine}));
  EXPECT_EQ(actionLabels(dialog), QStringList{"OK"});
  press(button("OK"));
  clock.advance(400ms);
  ASSERT_TRUE(waitUntil([&] { return answer->settled(); }));
  EXPECT_EQ(current<AboutTarnwickDialog>(), nullptr);
}

TEST_F(StudioDialogsTest, ResetConfirmationResetsOnlyOnItsDestructiveAnswer) {
  // The pressed action, or none for a tap outside.
  struct Case {
    QString press;
    int resets;
  };
  // A null string stands for the tap outside, which must count as a refusal just like Cancel.
  const std::vector<Case> cases{{"Cancel", 0}, {"Reset Database", 1}, {QString(), 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.press.toStdString());
    CountingRepair repair;
    std::optional<QCoro::Task<void>> task;
    bool done = false;
    open([&](QWidget *context) {
      // The coroutine takes its values as parameters, not captures. The lambda object is gone once
      // this statement ends, while parameters live on in the coroutine's frame. The pointers lead
      // to locals of this round, so the wait for done below must succeed before they go.
      detach(
          [](QWidget *context, CountingRepair *repair, bool *done) -> QCoro::Task<void> {
            // done turns true only after the confirmation, and any reset it led to, has finished.
            // The count is therefore final when it is checked.
            co_await confirmDatabaseReset(context, repair);
            *done = true;
          }(context, &repair, &done),
          "test");
    });
    ASSERT_NE(current<ResetDatabaseDialog>(), nullptr);
    EXPECT_EQ(actionLabels(current<ResetDatabaseDialog>()), (QStringList{"Cancel", "Reset Database"}));
    if (c.press.isEmpty())
      QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
    else
      press(button(c.press));
    clock.advance(400ms);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(repair.resets, c.resets);
  }
}

TEST_F(StudioDialogsTest, SettingsWithNothingInstallableHasOnlyDone) {
  systemPackages();
  // Both tools are already on the host, so nothing is left to install: there is no label and no
  // install button.
  hostBrevix("2.1.0");
  hostFlutter("3.27.1");
  make();
  open([&](QWidget *context) { showSettingsDialog(context, controller.get()); });
  auto *dialog = current<SettingsDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(installActionLabel(*controller), std::nullopt);
  EXPECT_EQ(actionLabels(dialog), QStringList{"Done"});
  EXPECT_EQ(dialog->pane()->size(), QSize(580, 460));
}

TEST_F(StudioDialogsTest, SettingsInstallLabelCountsTheToolsAndThePlannedSize) {
  systemPackages();
  releases.packSdk(packs);
  make();
  // Before the preflight the label has only the count; the planned download size joins it
  // afterwards.
  EXPECT_EQ(installActionLabel(*controller), "Install 2 tools");
  ASSERT_EQ(awaitTask(controller->preflight()), std::nullopt);
  ASSERT_GT(controller->plan().downloadBytes(), 0);
  EXPECT_EQ(installActionLabel(*controller),
            "Install 2 tools (" + formatBytes(controller->plan().downloadBytes()) + ")");
}

TEST_F(StudioDialogsTest, WhileInstallingDoneIsDisabledYetATapOutsideCloses) {
  systemPackages();
  releases.packSdk(packs);
  // A stalled archive holds the install midway, so the dialog can be examined while it runs.
  releases.stallArchive = true;
  make();
  std::optional<OneShot<std::optional<bool>>> answer;
  open([&](QWidget *context) { answer = showSettingsDialog(context, controller.get()); });
  auto *dialog = current<SettingsDialog>();
  ASSERT_NE(dialog, nullptr);
  // The button may be missing or disabled at first, so the press waits until it can take effect.
  ASSERT_TRUE(waitUntil([&] { return dialog->installButton() && dialog->installButton()->props().enabled; }));
  press(dialog->installButton());
  ASSERT_TRUE(waitUntil([&] { return controller->isInstalling(); }));
  clock.advance(400ms);
  // During an install the install button is gone, while Done stays in view but disabled.
  EXPECT_EQ(dialog->installButton(), nullptr);
  ASSERT_NE(dialog->doneButton(), nullptr);
  EXPECT_FALSE(dialog->doneButton()->props().enabled);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
  clock.advance(400ms);
  ASSERT_TRUE(waitUntil([&] { return answer->settled(); }));
  EXPECT_TRUE(controller->isInstalling());
  // Closing the dialog left the install running, so the test cancels it and waits for it to end
  // before the fixture is torn down.
  controller->cancelInstall();
  ASSERT_TRUE(waitUntil([&] { return !controller->isInstalling(); }));
}

TEST_F(StudioDialogsTest, RequirementsRowsListMemoryThenProcessor) {
  struct Case {
    qint64 gib;
    int processors;
    QList<QStringList> rows;
  };
  // Only what falls short gets a row. 16 GB meets the need for 16, so the second case has no
  // memory row, and its single core checks the singular wording.
  const std::vector<Case> cases{
      {8, 4, {{"Memory", "8 GB", "16 GB needed"}, {"Processor", "4 cores", "8 cores needed"}}},
      {16, 1, {{"Processor", "1 core", "8 cores needed"}}},
  };
  for (const Case &c : cases) {
    auto gate = requirements(c.gib, c.processors);
    // Built directly and never shown, since the rows are ready after construction.
    SystemRequirementsDialog dialog(gate->shortfalls(), {});
    EXPECT_EQ(dialog.rows(), c.rows);
  }
}

TEST_F(StudioDialogsTest, RequirementsScreenAsksUntilTriedAnywayAndQuitRunsOnQuit) {
  auto gate = requirements(8, 4);
  int quitCalls = 0;
  auto *screen = new SystemRequirementsScreen(gate.get(), [&] { ++quitCalls; });
  showApp(screen, QSize(900, 640));
  clock.advance(400ms);
  auto *dialog = waitForDialog<SystemRequirementsDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(actionLabels(dialog), (QStringList{"Try Anyway", "Quit"}));

  // Neither Escape nor a back request nor a tap outside ends it.
  pressEscape();
  app->navigator()->maybePop();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
  clock.advance(400ms);
  // Comparing the pointer shows that the same dialog stayed up, not that a new one took its place.
  EXPECT_EQ(current<SystemRequirementsDialog>(), dialog);

  press(button("Quit"));
  clock.advance(400ms);
  // Quit only runs the function handed in. This one just counts, so the app goes on and the test
  // can continue.
  EXPECT_EQ(quitCalls, 1);

  // Cleared routes bring the dialog back.
  app->navigator()->popUntilFirst();
  clock.advance(400ms);
  ASSERT_TRUE(waitUntil([&] { return current<SystemRequirementsDialog>() != nullptr; }));
  // One ask for the first showing and one for the return after the routes were cleared.
  EXPECT_EQ(screen->asks(), 2);

  press(button("Try Anyway"));
  clock.advance(400ms);
  // Trying anyway is what lifts the gate. The change need not be there right after the press,
  // hence the wait.
  ASSERT_TRUE(waitUntil([&] { return !gate->blocksLaunch(); }));
  clock.advance(400ms);
  EXPECT_EQ(current<SystemRequirementsDialog>(), nullptr);
  // Still two: once the gate no longer blocks, the closed dialog is not asked for again.
  EXPECT_EQ(screen->asks(), 2);
}

TEST_F(StudioDialogsTest, Screenshots) {
  shots("about", [&] { open([](QWidget *c) { showAboutTarnwick(c, QStringLiteral("Version 0.4.1 (build 4)")); }); });
  shots("reset-database", [&] {
    // Shown on its own, not through confirmDatabaseReset, so no repair view is needed for the
    // picture.
    open([](QWidget *c) { showAppDialog<bool>(c, [](QWidget *r) -> QWidget * { return new ResetDatabaseDialog(r); }); });
  });
  shots("settings-all-present", [&] {
    systemPackages();
    hostBrevix("2.1.0");
    hostFlutter("3.27.1");
    make();
    open([&](QWidget *c) { showSettingsDialog(c, controller.get()); });
  });
  // Declared outside the callback because the screen keeps a plain pointer to it, which has to
  // stay valid after the callback returns.
  std::unique_ptr<SystemRequirementsController> gate;
  shots("system-requirements", [&] {
    gate = requirements(8, 4);
    showApp(new SystemRequirementsScreen(gate.get(), [] {}), QSize(900, 640));
    clock.advance(400ms);
    waitForDialog<SystemRequirementsDialog>();
  });
}

TEST_F(StudioDialogsTest, ScreenshotOfSettingsWithTheInstallButton) {
  systemPackages();
  releases.packSdk(packs);
  releases.advertisedArchiveBytes = 1'180'000'000; // an SDK's size; nothing is downloaded
  shots("settings-install", [&] {
    make();
    open([&](QWidget *c) { showSettingsDialog(c, controller.get()); });
    // The size joins the label only once the plan is known, so the picture waits for the
    // controller to settle.
    ASSERT_TRUE(waitUntil([&] { return !controller->isBusy(); }));
    ASSERT_NE(current<SettingsDialog>()->installButton(), nullptr);
    // Sizes are in decimal units: 1,180,000,000 bytes are 1.18 GB, rounded to 1.2. Counted in
    // powers of 1024 it would read 1.1.
    EXPECT_EQ(installActionLabel(*controller), "Install 2 tools (1.2 GB)");
  });
}

} // namespace
