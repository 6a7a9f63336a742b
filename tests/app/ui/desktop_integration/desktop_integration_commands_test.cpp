/*
 * Drives the desktop integration dialogs through a real Studio window over a fake AppImage layout
 * on disk. Most tests start a coroutine that opens a dialog, wait for that dialog, click in it and
 * then await the coroutine, after which toasts, preferences and controller status are checked.
 * Each dialog flow needs that order, because the coroutine ends only once its dialog is answered.
 * The later tests check the written desktop entry with system tools, the wrapping of paths in the
 * dialog texts, and pictures of the dialogs.
 */
#include "app/ui/desktop_integration/add_to_applications_dialog.h"
#include "app/ui/desktop_integration/desktop_integration_commands.h"

#include "app/platform/host_channels/exit_request.h"
#include "app/platform/linux/running_app_image.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/error_banner.h"
#include "kest/src/components/button.h"
#include "kest/src/components/checkbox.h"
#include "tests/app/platform/linux/fake_app_image.h"
#include "tests/app/platform/linux/scripted_integration.h"
#include "tests/app/ui/studio_window.h"
#include "tests/app/widgets/shown_lines.h"
#include "tests/support/await_task.h"
#include "tests/support/folder_lock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <sys/prctl.h>
#include <sys/wait.h>

namespace tarnwick {
namespace {

using Status = DesktopIntegrationStatus;
using test::StudioWindow;

// Fixture for the command tests. FakeAppImage is a base class, so paths such as appImage, root and
// systemShare are plain members in each test, and every test gets a fresh layout from SetUp().
class DesktopIntegrationCommandsTest : public ::testing::Test, protected test::FakeAppImage {
protected:
  void SetUp() override {
    ASSERT_TRUE(create());
    // The broker outlives the fixture and would otherwise end the event loop. Counting the calls
    // instead lets a test check that the Studio asked to exit and still carry on.
    exitRequestBroker().setEndEventLoop([this] { ++exits; });
  }
  // The handler set in SetUp() captures `this`, so it has to be replaced before the fixture is
  // destroyed, or a later exit request would touch freed memory.
  void TearDown() override { exitRequestBroker().setEndEventLoop([] {}); }

  // `version` is the version of the running copy, build 4 of 0.4.1 unless a test says otherwise.
  // The scripted integration is kept as well as handed over, so a test can still set its switches
  // and read its counters while the controller uses it.
  std::unique_ptr<DesktopIntegrationController> controllerFor(AppVersion version = {QStringLiteral("0.4.1"), 4}) {
    scripted = std::make_shared<test::ScriptedIntegration>(integration(version));
    return std::make_unique<DesktopIntegrationController>(scripted);
  }
  // Every call hands out the same store, so a choice saved through one offer is seen by the next
  // one and by declined().
  PreferencesOpener opener() const {
    return [p = prefs] { return p; };
  }
  // nullopt means that nothing was ever stored, which the tests tell apart from a stored false.
  std::optional<bool> declined() const { return prefs->getBool(kAddToApplicationsDeclined); }
  // A copy in ~/Downloads other than the added one, running `version`.
  void runAnotherCopy() { ASSERT_TRUE(test::writeScript(appImage, "#!/bin/sh\nexit 0\n")); }
  // Takes the second text in child order, after the title. A new text placed before the
  // description in a dialog would shift this index.
  static QString description(const kest::KestDialog *d) {
    return test::kestText(d->findChildren<kest::KestText *>().value(1));
  }

  std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
  // Null until controllerFor() has run, and replaced by each further call.
  std::shared_ptr<test::ScriptedIntegration> scripted;
  int exits = 0;
};

TEST_F(DesktopIntegrationCommandsTest, TheFirstStartOfferAsksOnceAndDontAskAgainSticks) {
  auto controller = controllerFor();
  StudioWindow ui;
  AddToApplicationsOffer offer(*controller, HostPlatform(HostOs::linux), opener());
  // The coroutine runs at once up to the open dialog and then suspends. The task is kept and
  // awaited only after a button was clicked; awaiting it here would wait for an answer that no one
  // gives.
  QCoro::Task<void> offering = offer.offerOnce(ui.home, [] { return true; });
  ASSERT_TRUE(ui.waitFor([&] { return ui.find<AddToApplicationsDialog>() != nullptr; }));
  AddToApplicationsDialog *d = ui.find<AddToApplicationsDialog>();
  EXPECT_EQ(test::kestText(d->title()), "Add Tarnwick to your applications?");
  EXPECT_EQ(description(d), "Tarnwick will appear in your app menu, and the file moves from " + root +
                                "/Downloads to ~/AppImages.");
  ASSERT_TRUE(d->dontAskAgain());
  EXPECT_EQ(d->secondaryButton()->objectName(), "Not now");
  // A click beside the dialog must not count as an answer: it stays open, so one route is still
  // pushed.
  ui.clickBarrier();
  EXPECT_EQ(ui.pushed(), 1);
  ui.click(d->dontAskAgain());
  EXPECT_TRUE(d->dontAskAgain()->props().value);
  // Ticking the box stores nothing by itself in this flow as far as the test looks; the stored
  // value is checked after "Not now" has closed the dialog.
  ui.click(d->secondaryButton());
  test::awaitTask(std::move(offering));
  EXPECT_EQ(declined(), true);
  EXPECT_TRUE(offer.offered());
  // The menu still offers the add.
  EXPECT_EQ(controller->status(), Status::notAdded);

  // Once per process; and at the next start the preference keeps it quiet.
  test::awaitTask(offer.offerOnce(ui.home, [] { return true; }));
  // A new offer object stands for a new process: its offered() starts out false, so only the
  // stored preference can keep it quiet.
  AddToApplicationsOffer nextStart(*controller, HostPlatform(HostOs::linux), opener());
  test::awaitTask(nextStart.offerOnce(ui.home, [] { return true; }));
  ui.settle();
  EXPECT_EQ(ui.pushed(), 0);
}

TEST_F(DesktopIntegrationCommandsTest, NoOfferWhenTheStartPageWentAwayOrOffLinuxOrManagedByOther) {
  auto controller = controllerFor();
  StudioWindow ui;
  AddToApplicationsOffer offer(*controller, HostPlatform(HostOs::linux), opener());
  int asked = 0;
  // The predicate is asked once, just before the dialog would open, and answers that the start
  // page is gone. The comma expression counts the call and returns false.
  test::awaitTask(offer.offerOnce(ui.home, [&] { return ++asked, false; }));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(offer.offered());
  // The chance is used up although no dialog was shown, so a page that is present now gets no
  // offer either.
  test::awaitTask(offer.offerOnce(ui.home, [] { return true; }));
  EXPECT_EQ(ui.pushed(), 0);
  EXPECT_EQ(declined(), std::nullopt);

  // Off Linux the offer ends before it marks itself as made, so offered() stays false, unlike the
  // case above.
  AddToApplicationsOffer windows(*controller, HostPlatform(HostOs::windows), opener());
  test::awaitTask(windows.offerOnce(ui.home, [] { return true; }));
  EXPECT_FALSE(windows.offered());

  // A desktop entry with the application's id in the system share folder means that something else
  // installed it. The status has to become managedByOther, and no dialog may open.
  ASSERT_TRUE(test::writeFile(systemShare + QStringLiteral("/applications/dev.brevix.tarnwick.desktop"),
                              "[Desktop Entry]\nName=Tarnwick\nExec=tarnwick\n"));
  // The first offer is already spent and would stay quiet for that reason alone, so this case
  // needs its own.
  AddToApplicationsOffer managed(*controller, HostPlatform(HostOs::linux), opener());
  test::awaitTask(managed.offerOnce(ui.home, [] { return true; }));
  EXPECT_EQ(controller->status(), Status::managedByOther);
  EXPECT_EQ(ui.pushed(), 0);
}

TEST_F(DesktopIntegrationCommandsTest, TheMenuAddToastsAndAFailedAddShowsItsErrorInTheDialog) {
  auto controller = controllerFor();
  StudioWindow ui;
  // Without icons the add fails in the icon step.
  QDir(appDir + QStringLiteral("/usr/share/icons")).removeRecursively();
  QCoro::Task<void> adding = addToApplications(ui.home, *controller);
  ASSERT_TRUE(ui.waitFor([&] { return ui.find<AddToApplicationsDialog>() != nullptr; }));
  AddToApplicationsDialog *d = ui.find<AddToApplicationsDialog>();
  // Opened from the menu, the dialog is an answer to the user's own request, so it has no checkbox
  // and its second button is "Cancel", not "Not now".
  EXPECT_EQ(d->dontAskAgain(), nullptr);
  EXPECT_EQ(d->secondaryButton()->objectName(), "Cancel");
  // Collected anew on each call, because the description changes after the failed add.
  const auto texts = [d] {
    QStringList all;
    for (const kest::KestText *t : d->findChildren<kest::KestText *>())
      all << test::kestText(t);
    return all;
  };
  EXPECT_TRUE(texts().join('|').contains(", and the file moves from ")) << texts().join('|').toStdString();
  ui.click(d->primaryButton());
  // A failed add keeps the dialog open and fills error(), so the wait is on that and not on the
  // task, which is still suspended.
  ASSERT_TRUE(ui.waitFor([&] { return d->error().has_value(); }));
  EXPECT_TRUE(d->error()->startsWith("Copying the icons failed: "));
  // The AppImage is moved before the icons are copied, so at this point the move has already
  // happened and the message has to say where the file is now.
  EXPECT_TRUE(d->error()->endsWith(" The AppImage is now at ~/AppImages/Tarnwick-x86_64.AppImage."));
  // The file has moved: the description no longer says it will.
  EXPECT_TRUE(texts().contains("Tarnwick will appear in your app menu.")) << texts().join('|').toStdString();
  EXPECT_FALSE(texts().join('|').contains("moves")) << texts().join('|').toStdString();
  ASSERT_TRUE(d->banner());
  EXPECT_EQ(d->banner()->props().message, *d->error());
  // The button must be usable again with its normal label, since the retry below uses this same
  // dialog.
  EXPECT_TRUE(d->primaryButton()->props().enabled);
  EXPECT_EQ(test::kestText(d->primaryButton()->findChild<kest::KestText *>()), "Add");
  EXPECT_EQ(ui.pushed(), 1);

  // Icons back: the next try adds, closes and toasts; the menu turns to remove.
  ASSERT_TRUE(test::writeFile(appDir + QStringLiteral("/usr/share/icons/hicolor/48x48/apps/dev.brevix.tarnwick.png"),
                              "png"));
  // The second try starts from a half-finished state: the file already lies in ~/AppImages and
  // only the remaining steps are left. It must succeed without the file in its old place.
  ui.click(d->primaryButton());
  test::awaitTask(std::move(adding));
  // Lets the closing dialog leave the route stack before pushed() is read.
  ui.settle();
  EXPECT_EQ(ui.pushed(), 0);
  EXPECT_EQ(controller->status(), Status::addedByTarnwick);
  ASSERT_TRUE(ui.toast());
  EXPECT_EQ(ui.toast()->first, "Added to your applications");
  EXPECT_FALSE(ui.destructiveToast());
  // Adding from the menu is not an answer to the offer, so the preference stays unset.
  EXPECT_EQ(declined(), std::nullopt);
}

TEST_F(DesktopIntegrationCommandsTest, ANewerRunningCopyOffersToReplaceTheAddedOne) {
  // The build number appears in the title only where the version names are equal: 0.4.1 build 5
  // over 0.4.1 build 4 needs "(build 4)", while 0.5.0 over 0.4.1 is clear without it. The toast
  // follows the same rule.
  struct Case {
    AppVersion running;
    QString title;
    QString toast;
  } cases[] = {
      {{QStringLiteral("0.4.1"), 5}, "Replace Tarnwick 0.4.1 (build 4) with this version?",
       "Tarnwick 0.4.1 (build 5) is in your applications"},
      {{QStringLiteral("0.5.0"), 5}, "Replace Tarnwick 0.4.1 with this version?", "Tarnwick 0.5.0 is in your applications"},
  };
  for (const Case &c : cases) {
    // Adding comes first, so there is a recorded copy to compare with. runAnotherCopy() then puts
    // a different file at the running path; without it the running copy and the added one would
    // not be two files.
    test::awaitTask(integration().add());
    runAnotherCopy();
    auto controller = controllerFor(c.running);
    StudioWindow ui;
    AddToApplicationsOffer offer(*controller, HostPlatform(HostOs::linux), opener());
    QCoro::Task<void> offering = offer.offerOnce(ui.home, [] { return true; });
    ASSERT_TRUE(ui.waitFor([&] { return ui.find<ReplaceAddedCopyDialog>() != nullptr; }));
    ReplaceAddedCopyDialog *d = ui.find<ReplaceAddedCopyDialog>();
    EXPECT_EQ(test::kestText(d->title()), c.title);
    ui.clickBarrier();
    EXPECT_EQ(ui.pushed(), 1);
    ui.click(d->primaryButton());
    test::awaitTask(std::move(offering));
    ASSERT_TRUE(ui.toast());
    EXPECT_EQ(ui.toast()->first, c.toast);
    // Read through a separate integration, so this checks what was recorded for the added file and
    // not what the controller remembers.
    EXPECT_EQ(test::awaitTask(integration().recordedVersionOf(added())), c.running);
  }
}

TEST_F(DesktopIntegrationCommandsTest, ANewerAddedCopyIsSetToStartAndTheStudioAsksToExit) {
  // The added copy is build 7 and controllerFor() runs build 4, the reverse of the replace test,
  // so a different dialog is expected.
  test::awaitTask(integration(AppVersion{QStringLiteral("0.4.1"), 7}).add());
  runAnotherCopy();
  auto controller = controllerFor();
  // Set before the click, because the open it records is checked through scripted->opens at the
  // end.
  scripted->recordOpen = true;
  StudioWindow ui;
  QCoro::Task<void> offering = offerForOtherCopy(ui.home, *controller, [] { return true; });
  ASSERT_TRUE(ui.waitFor([&] { return ui.find<OlderCopyDialog>() != nullptr; }));
  OlderCopyDialog *d = ui.find<OlderCopyDialog>();
  EXPECT_EQ(test::kestText(d->title()), "A newer Tarnwick is in your app menu");
  // Both copies are 0.4.1, so the text has to carry the build numbers to tell them apart.
  EXPECT_EQ(description(d), "This copy is Tarnwick 0.4.1 (build 4). Your app menu has 0.4.1 (build 7).");
  // As wide as the other desktop dialogs, whose texts fill the kit's width.
  EXPECT_EQ(d->panel()->width(), 512);
  EXPECT_EQ(d->openButton()->objectName(), "Open 0.4.1 (build 7)");
  ui.click(d->openButton());
  test::awaitTask(std::move(offering));
  EXPECT_EQ(scripted->opens, 1);
  // The exit request arrives at the counter from SetUp(). It must come exactly once, after the
  // newer copy was opened.
  EXPECT_EQ(exits, 1);
}

TEST_F(DesktopIntegrationCommandsTest, OpeningANewerCopyThatVanishedToastsAndStays) {
  test::awaitTask(integration(AppVersion{QStringLiteral("0.4.1"), 7}).add());
  runAnotherCopy();
  auto controller = controllerFor();
  StudioWindow ui;
  QCoro::Task<void> offering = offerForOtherCopy(ui.home, *controller, [] { return true; });
  ASSERT_TRUE(ui.waitFor([&] { return ui.find<OlderCopyDialog>() != nullptr; }));
  // The file goes while the dialog is open.
  QFile::remove(added());
  ui.click(ui.find<OlderCopyDialog>()->openButton());
  test::awaitTask(std::move(offering));
  ASSERT_TRUE(ui.toast());
  EXPECT_EQ(ui.toast()->first, "Could not open the newer Tarnwick");
  EXPECT_EQ(ui.toast()->second, "The AppImage is gone (" + added() + ")");
  EXPECT_TRUE(ui.destructiveToast());
  // Nothing was started, so asking to exit would leave the user without any Studio running.
  EXPECT_EQ(exits, 0);
}

TEST_F(DesktopIntegrationCommandsTest, EqualBuildsAtDifferentPathsOfferNothing) {
  test::awaitTask(integration().add());
  runAnotherCopy();
  auto controller = controllerFor();
  StudioWindow ui;
  // Both sides are build 4 of 0.4.1, so a different path alone is no reason to ask. The task can
  // be awaited directly because no dialog holds it up.
  test::awaitTask(offerForOtherCopy(ui.home, *controller, [] { return true; }));
  EXPECT_EQ(ui.pushed(), 0);
}

TEST_F(DesktopIntegrationCommandsTest, ConfirmedRemovalSetsThePreferenceEvenWhenItFails) {
  // The failing round runs first and leaves the copy added; the second round then removes it for
  // real. Each round has its own controller and window, so no toast carries over.
  for (const bool fails : {true, false}) {
    test::awaitTask(integration().add());
    auto controller = controllerFor();
    StudioWindow ui;
    std::unique_ptr<test::FolderLock> lock;
    if (fails) {
      // Deleting a file needs write access to its folder, so locking the folder of the entry makes
      // the removal fail while the entry itself stays readable.
      lock = std::make_unique<test::FolderLock>(QFileInfo(entryPath()).absolutePath());
      // Where the lock has no effect the failure cannot be produced. The skip leaves the whole
      // test, including the round that succeeds.
      if (!lock->locked())
        GTEST_SKIP() << "cannot lock a folder here";
    }
    // The store is shared by both rounds. Without this, the value left by the first would satisfy
    // the check in the second.
    prefs->remove(kAddToApplicationsDeclined);
    QCoro::Task<void> removing = removeFromApplications(ui.home, *controller, opener());
    ASSERT_TRUE(ui.waitFor([&] { return ui.find<RemoveFromApplicationsDialog>() != nullptr; }));
    RemoveFromApplicationsDialog *d = ui.find<RemoveFromApplicationsDialog>();
    EXPECT_EQ(description(d), "Tarnwick leaves your app menu. The file stays at " + added() +
                                  ", and Tarnwick will not ask to add itself again.");
    ui.click(d->removeButton());
    test::awaitTask(std::move(removing));
    // The choice is stored whatever the outcome: the user confirmed the removal, so a failure must
    // not bring the offer back at the next start.
    EXPECT_EQ(declined(), true);
    ASSERT_TRUE(ui.toast());
    if (fails) {
      EXPECT_EQ(ui.toast()->first, "Could not remove Tarnwick from your applications");
      EXPECT_TRUE(ui.toast()->second.startsWith("Removing the app menu entry failed: "));
      EXPECT_TRUE(ui.destructiveToast());
      EXPECT_EQ(controller->status(), Status::addedByTarnwick);
    } else {
      EXPECT_EQ(ui.toast()->first, "Removed from your applications");
      EXPECT_EQ(controller->status(), Status::notAdded);
      // Removal takes away the menu entry but keeps the AppImage, as the dialog promised.
      EXPECT_TRUE(QFile::exists(added()));
    }
  }
}

// Homes whose path the Exec line must quote: the add dialog's entry is
// valid and launches the AppImage. GLib looks for the program before it
// turns "%%" back into "%", so it cannot load an entry for a path with "%",
// which is only validated.
TEST(DesktopIntegrationAwkwardHomeTest, TheAddedEntryValidatesAndLaunches) {
  // The names hold characters that are special inside a quoted Exec argument: double quote,
  // dollar, backtick and backslash. "\\n" is a backslash followed by the letter n, not a line
  // break. The flag says whether the entry is launched after validation.
  for (const auto &[name, launches] : {std::pair{QStringLiteral("my \"home\" $HOME 100%"), false},
                                       std::pair{QStringLiteral("my \"home\" $HOME `x` \\n"), true}}) {
    test::FakeAppImage layout;
    ASSERT_TRUE(layout.create(name));
    const QString ran = layout.root + QStringLiteral("/ran");
    // The fake AppImage writes its process id and its argument count, for example "4242 0". The id
    // lets the test collect the process later, and the count shows whether the path was split into
    // several arguments.
    ASSERT_TRUE(test::writeScript(layout.appImage, "#!/bin/sh\necho \"$$ $#\" > '" + ran.toUtf8() + "'\n"));
    // Uses the real integration without the scripted wrapper, so the entry under test is the one
    // the product writes.
    auto controller =
        std::make_unique<DesktopIntegrationController>(std::make_shared<DesktopIntegration>(layout.integration()));
    StudioWindow ui;
    QCoro::Task<void> adding = addToApplications(ui.home, *controller);
    ASSERT_TRUE(ui.waitFor([&] { return ui.find<AddToApplicationsDialog>() != nullptr; }));
    ui.click(ui.find<AddToApplicationsDialog>()->primaryButton());
    test::awaitTask(std::move(adding));
    ASSERT_EQ(controller->status(), Status::addedByTarnwick) << name.toStdString();
    test::FakeAppImage::expectValid(layout.entryPath());
    if (!launches)
      continue;
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
      GTEST_SKIP() << "no gio";
    // The launched AppImage is orphaned by gio; as its subreaper the test
    // collects it, so nothing of it is left behind.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // HOME points to the fake home for the launch, so the tool does not work with the settings of
    // the person running the test.
    const auto launch = test::FakeAppImage::runDesktopTool(gio, {QStringLiteral("launch"), layout.entryPath()},
                                                           {{QStringLiteral("HOME"), layout.home}});
    ASSERT_TRUE(launch.finished) << "gio launch did not end within 120 s: " << launch.output.toStdString();
    EXPECT_EQ(launch.exitCode, 0) << launch.output.toStdString();
    // The shell creates the file before echo fills it, so existence is not enough. The trailing
    // newline shows that the whole line was written.
    const bool ranIt = test::waitUntil([&] { return test::readFile(ran).endsWith('\n'); },
                                         std::chrono::seconds(120));
    const QList<QByteArray> words = test::readFile(ran).trimmed().split(' ');
    // Collecting comes before the assertion on ranIt, and so does switching the subreaper role
    // off. ASSERT_TRUE returns at once on failure and would leave that role set for the tests that
    // follow.
    if (ranIt && words.size() == 2) {
      const pid_t pid = pid_t(words[0].toLongLong());
      // With WNOHANG waitpid() returns 0 while the process still runs and its id once it was
      // collected, so the wait repeats until the two are equal.
      EXPECT_TRUE(test::waitUntil([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(ranIt);
    // The whole path was one argument: the AppImage got none of its own.
    EXPECT_EQ(words.value(1), "0");
  }
}

// Each text of the dialogs and of the failure banner at widths from 160 to
// 480: no line ends in a separator ("~/", "(/"), and from 320 on, where
// each path fits a line, every path stands whole on one.
TEST(DesktopIntegrationDialogs, PathsWrapWhole) {
  const QString home = qEnvironmentVariable("HOME");
  const AppVersion running{QStringLiteral("0.4.1"), 5}, added{QStringLiteral("0.4.1"), 4};
  StudioWindow ui(QSize(760, 480));
  // Each entry builds one widget under the given parent. The texts cover the forms a path takes:
  // below "~/", absolute, in brackets, and at the end of a sentence.
  const std::pair<const char *, std::function<QWidget *(QWidget *)>> cases[] = {
      {"add", [&](QWidget *parent) -> QWidget * {
         return new AddToApplicationsDialog(
             {.folder = home + "/Downloads", .replacedPath = home + "/AppImages/Tarnwick-x86_64.AppImage"}, parent);
       }},
      {"add keeping the original", [&](QWidget *parent) -> QWidget * {
         return new AddToApplicationsDialog({.folder = "/media/usb/Tarnwick", .keepsOriginal = true}, parent);
       }},
      {"replace", [&](QWidget *parent) -> QWidget * {
         return new ReplaceAddedCopyDialog(running, added, {}, home + "/Downloads", false, parent);
       }},
      {"remove", [&](QWidget *parent) -> QWidget * {
         return new RemoveFromApplicationsDialog(home + "/AppImages/Tarnwick-x86_64.AppImage", parent);
       }},
      {"failure", [](QWidget *parent) -> QWidget * {
         return new ErrorBanner({.message = "Copying the icons failed: No such file or directory "
                                            "(/tmp/.mount_Tarnwick/usr/share/icons). The AppImage is now at "
                                            "~/AppImages/Tarnwick-x86_64.AppImage."},
                                parent);
       }},
  };
  // A path starts at the beginning of the text or after a space or "(", and its last character may
  // not be a bracket, dot or comma. From "(/tmp/.mount_Tarnwick/usr/share/icons)." it captures
  // "/tmp/.mount_Tarnwick/usr/share/icons", without the punctuation that may wrap differently.
  static const QRegularExpression path(R"((?:^|(?<=[\s(]))~?/[^\s()]*[^\s().,])");
  for (const auto &[name, make] : cases) {
    SCOPED_TRACE(name);
    QWidget *root = make(ui.home);
    root->show();
    ui.settle();
    QList<QWidget *> texts;
    for (QWidget *w : root->findChildren<QWidget *>())
      if (qobject_cast<kest::KestText *>(w) || qobject_cast<SelectableText *>(w))
        texts << w;
    for (QWidget *text : texts)
      for (int width = 160; width <= 480; width += 4) {
        // The height follows from the width, as in a layout, so no line is cut off and missing
        // from shownLines().
        text->resize(width, text->heightForWidth(width));
        const QStringList lines = test::shownLines(text);
        const std::string shown = std::to_string(width) + ": " + lines.join('|').toStdString();
        for (const QString &line : lines)
          EXPECT_FALSE(line.endsWith('/')) << shown;
        // Below 320 a long path may have to break, so there only the rule about a trailing slash
        // applies.
        if (width < 320)
          continue;
        auto *kit = qobject_cast<kest::KestText *>(text);
        // The list was filled with these two types only, so whatever is not a KestText is a
        // SelectableText. A third type added to the filter above would make this static_cast
        // invalid.
        const QString plain = kit ? kit->props().text : static_cast<SelectableText *>(text)->text();
        // The paths come from the unwrapped text. One that was broken over two lines is contained
        // in neither of them, so any_of fails for it.
        for (auto match = path.globalMatch(plain); match.hasNext();) {
          const QString p = match.next().captured();
          EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(p); }))
              << p.toStdString() << " at " << shown;
        }
      }
    // Deleted last, since `texts` points into it, and before the next case, so that only one of
    // the widgets sits in the window at a time.
    delete root;
  }
}

TEST(DesktopIntegrationDialogShots, TheFourDialogs) {
  const QString folder = qEnvironmentVariable("HOME") + QStringLiteral("/Downloads");
  // This build is 0.4.1 (build 4), as in every shot of the product.
  const AppVersion running{QStringLiteral("0.4.1"), 4}, added{QStringLiteral("0.4.1"), 3};
  // Stands in for the add step and fails in the way the real one does, so the picture shows the
  // error banner.
  auto failing = []() -> QCoro::Task<void> {
    // Where a running AppImage is mounted: its name's first six letters and six random ones.
    throw DesktopIntegrationException(QStringLiteral("Copying the icons"),
                                      QStringLiteral("No such file or directory (/tmp/.mount_TarnwiQx3kLm/usr/share/icons)."
                                                     " The AppImage is now at ~/AppImages/Tarnwick-x86_64.AppImage."),
                                      true);
    // Never reached, but it makes the lambda a coroutine. The exception then travels inside the
    // returned task and appears where the dialog awaits it, not at the call itself.
    co_return;
  };
  // Wraps a dialog builder into the function studioShots() runs on its window. The builder is
  // captured by value, because the wrapper is used after open() has returned.
  auto open = [](std::function<QWidget *(QWidget *)> builder) {
    return [builder](QWidget *home) { showAppDialog<bool>(home, builder, std::nullopt, false); };
  };
  test::studioShots("add-offer", QSize(760, 480), open([folder](QWidget *route) -> QWidget * {
    return new AddToApplicationsDialog({.folder = folder, .isOffer = true}, route);
  }));
  // This picture needs a state that only a failed add brings about, so it opens the dialog and
  // then presses its button instead of using open().
  test::studioShots("add-error", QSize(760, 480), [&](QWidget *home) {
    showAppDialog<bool>(
        home,
        [&](QWidget *route) -> QWidget * {
          return new AddToApplicationsDialog(
              {.onAdd = failing, .folder = folder, .replacedPath = qEnvironmentVariable("HOME") + "/AppImages/Tarnwick-0.4.1-x86_64.AppImage"},
              route);
        },
        std::nullopt, false);
    // Searched from the window, because the dialog is opened on a route and need not be a child of
    // `home`.
    auto *d = home->window()->findChild<AddToApplicationsDialog *>();
    QMetaObject::invokeMethod(d->primaryButton(), [d] { d->primaryButton()->setFocus(); });
    kest::test::ManualClock::flush();
    // The Return key goes to the focused widget, so the add button must have the focus when the
    // key is sent.
    d->primaryButton()->setFocus();
    kest::test::Pointer::key(Qt::Key_Return);
    kest::test::ManualClock::flush();
    kest::test::ManualClock::flush();
  });
  // Captures by value, so the builder carries its own copies of the versions and the folder.
  test::studioShots("replace", QSize(760, 480), open([=](QWidget *route) -> QWidget * {
    return new ReplaceAddedCopyDialog(running, added, {}, folder, true, route);
  }));
  test::studioShots("older-copy", QSize(760, 480), open([=](QWidget *route) -> QWidget * {
    return new OlderCopyDialog(running, AppVersion{QStringLiteral("0.5.0"), 7}, route);
  }));
  test::studioShots("remove", QSize(760, 480), open([](QWidget *route) -> QWidget * {
    return new RemoveFromApplicationsDialog(qEnvironmentVariable("HOME") + "/AppImages/Tarnwick-x86_64.AppImage",
                                            route);
  }));
}

} // namespace
} // namespace tarnwick
