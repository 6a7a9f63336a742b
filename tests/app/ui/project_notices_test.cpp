/*
 * Checks when the start-up and started notices open, what they show and do, and how they close.
 * The fixture runs a real process controller over scripted tools, and each notice is a coroutine
 * that the test starts, drives with clicks and keys, and awaits once the notice is answered. What
 * a notice did is read from recorded editor ids and URLs, from the routes pushed over the home
 * widget and from two "dismissed" keys in the preferences store. Those keys outlive a single
 * notice, so a step that ticks a box comes after the steps that still need that notice to appear.
 * The last test has no fixture and renders the notices in the light and dark themes.
 */
#include "app/ui/project_started_dialog.h"
#include "app/ui/project_startup_dialog.h"

#include "app/util/open_url.h"
#include "app/widgets/app_dialog.h"
#include "core/async/async.h"
#include "kest/src/components/alert.h"
#include "kest/src/components/button.h"
#include "kest/src/components/checkbox.h"
#include "kest/src/components/dialog.h"
#include "tests/app/dev_server/dev_fixture.h"
#include "tests/app/ui/screens_fixture.h"

#include <QAccessible>
#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace tarnwick {
namespace {

// The editors a project was set up for, as the toolbar and the notice read
// them; records what it was asked to open.
class ListedEditors final : public QObject, public ExternalEditorsView {
public:
  explicit ListedEditors(std::vector<ExternalEditor> editors) : _editors(std::move(editors)) {}
  const std::vector<ExternalEditor> &editors() const override { return _editors; }
  bool ready() const override { return true; }
  // Never suspends, so the id is recorded by the time the call returns; a test can read the list
  // without spinning the event loop.
  QCoro::Task<void> open(ExternalEditor editor) override {
    opened.push_back(editor.id);
    co_return;
  }
  // The list is fixed at construction, so there is no change to report: the callback is dropped
  // and an empty connection returned.
  QMetaObject::Connection onChanged(QObject *, std::function<void()>) override { return {}; }
  QStringList opened;

private:
  std::vector<ExternalEditor> _editors;
};

// The id is what ListedEditors records on opening; the label is what the notice's text and button
// show.
const ExternalEditor kCursor{"cursor", "Cursor"};
const ExternalEditor kVsCode{"vscode", "VS Code"};

QString textOf(const QWidget *w) {
  // The cast gives null for a null pointer or a widget of another type, so the result is an empty
  // string and a wrong widget fails the comparison instead of crashing.
  auto *text = qobject_cast<const kest::KestText *>(w);
  return text ? text->props().text : QString();
}

// A real development server over the fake tools: its runner reports one
// web app with an address, so the phase turns ready once the preview says
// it is live.
class NoticesTest : public test::ScreensTest {
protected:
  void SetUp() override {
    ScreensTest::SetUp();
    home = new QWidget;
    makeStudio(home);
  }
  void TearDown() override {
    // The runner's pid must be read before the reset destroys the controller that knows it. A
    // missing process or pid becomes 0, which the loop below skips.
    std::vector<qint64> pids{process ? process->runnerPid().value_or(0) : 0};
    process.reset();
    // Tools exist only in tests that called startServer, so the pid files are looked up only then.
    if (tools)
      for (const char *file : {"runner.pid", "launch.pid"})
        pids.push_back(tools->pidIn(file));
    // Only pids above 1 are signalled: kill with 0 would hit the test's own process group, with -1
    // every process it may signal, and 1 is the init process.
    for (const qint64 pid : pids)
      if (pid > 1)
        ::kill(pid_t(pid), SIGKILL);
    // The base fixture goes last, because the controller was built on a pointer to its session and
    // has to be gone by then.
    ScreensTest::TearDown();
  }

  void startServer() {
    tools = test::writeFakeTools(dir.filePath("bin"));
    const QString root = project("p");
    test::writeFile(root + "/server/pubspec.yaml", "name: p_server\ndependencies:\n  brevix: ^1.0.0\n");
    // A rootUri is resolved against the folder of package_config.json, so "../fw" from .dart_tool
    // means fw under the project root, where the next file is written.
    test::writeFile(root + "/.dart_tool/package_config.json",
                    "{\"packages\":[{\"name\":\"brevix\",\"rootUri\":\"../fw\"}]}");
    test::writeFile(root + "/fw/lib/brevix.dart", "");
    const QJsonObject snapshot{{"stage", "running"},
                               {"canLaunchFlutterApps", true},
                               {"flutterApps", QJsonArray{QJsonObject{{"id", "web"}, {"name", "Web"},
                                                                      {"device", "web-server"}}}}};
    tools->setScenario({{"snapshot", snapshot}, {"appUrl", "http://127.0.0.1:9/"}});
    toolchains = std::make_unique<FixedToolchainSource>(tools->toolchain());
    DevServerTimings timings;
    timings.watch = std::chrono::milliseconds(20);
    timings.poll = std::chrono::milliseconds(10);
    timings.settle = std::chrono::milliseconds(300);
    timings.stopDisconnect = std::chrono::seconds(3);
    // The controller gets raw pointers to the session and the toolchain source, so both must
    // outlive it. It is built before the project is opened, so it is already there when the
    // session changes.
    process = std::make_unique<BrevixProcessController>(&session, toolchains.get(), launchRunnerProcess, timings);
    test::awaitTask(session.openPath(root));
  }
  // The preview address is known; the phase is one report short of ready.
  bool awaitPreview() {
    return waitFor([&] { return process->previewAddress().has_value(); });
  }

  // Null when there is no such dialog in the window. A closed notice is still found while it fades
  // out, which is why tests wait for null before showing the next one.
  template <class T> T *dialog() const { return window->findChild<T *>(); }
  void tick(kest::KestCheckbox *box) { click(box); }

  QWidget *home = nullptr;
  std::optional<test::FakeTools> tools;
  std::unique_ptr<FixedToolchainSource> toolchains;
  std::unique_ptr<BrevixProcessController> process;
  QList<QUrl> opened;
  UrlOpener recordUrl = [this](QUrl url) -> QCoro::Task<void> {
    opened << url;
    co_return;
  };
};

TEST_F(NoticesTest, TurnedOffNoticesShowNothing) {
  store->setBool(kStartupNoticeDismissedKey, true);
  store->setBool(kStartedNoticeDismissedKey, true);
  startServer();
  ListedEditors editors({kCursor});
  // Nothing here presses a button, so these awaits finish only because a stored key makes each
  // notice return without opening.
  test::awaitTask(maybeShowProjectStartupNotice(home, *process, recordUrl));
  test::awaitTask(maybeShowProjectStartedNotice(home, editors));
  EXPECT_EQ(pushed(), 0);
  EXPECT_TRUE(editors.opened.isEmpty());
}

TEST_F(NoticesTest, TheStartupNoticeOffersThePromptGeneratorAndStoresATickedBox) {
  startServer();
  // The unticked round has to come first: the ticked one stores the key, and after that the notice
  // would not open again.
  for (const bool ticked : {false, true}) {
    SCOPED_TRACE(ticked);
    // The task starts running at the call and is kept, not awaited, since it ends only when the
    // notice closes and the test has to work the notice in between.
    QCoro::Task<void> showing = maybeShowProjectStartupNotice(home, *process, recordUrl);
    settle();
    auto *notice = dialog<ProjectStartupDialog>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(textOf(notice->title()), "Starting your project");
    click(notice->promptGeneratorButton());
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.value(0), kPromptGeneratorUrl());
    EXPECT_EQ(pushed(), 1) << "the page opens beside it";
    // Emptied so that the size check in the second round again expects 1.
    opened.clear();
    if (ticked)
      tick(notice->checkbox());
    EXPECT_EQ(notice->dontShowAgain(), ticked);
    // Tapping outside does not close it.
    kest::test::Pointer(window.get()).click(QPointF(4, 4));
    settle();
    EXPECT_EQ(pushed(), 1);
    click(notice->dismissButton());
    test::awaitTask(std::move(showing));
    // Without a tick the key stays absent; a stored false would fail here too.
    EXPECT_EQ(store->getBool(kStartupNoticeDismissedKey), ticked ? std::optional(true) : std::nullopt);
    ASSERT_TRUE(waitFor([&] { return dialog<ProjectStartupDialog>() == nullptr; }));
  }
}

TEST_F(NoticesTest, TheStartupNoticeClosesItselfWhenReadyOnlyWhileOnTop) {
  startServer();
  ASSERT_TRUE(awaitPreview());
  QCoro::Task<void> showing = maybeShowProjectStartupNotice(home, *process, recordUrl);
  settle();
  auto *notice = dialog<ProjectStartupDialog>();
  ASSERT_NE(notice, nullptr);
  tick(notice->checkbox());
  // Another route over it: it stays although the preview became ready.
  std::function<QWidget *(QWidget *)> other = [](QWidget *host) -> QWidget * {
    auto *d = new kest::KestDialog({}, host);
    d->setTitle(new kest::KestText({.text = "Other"}));
    return d;
  };
  showAppDialog<bool>(home, other);
  settle();
  process->markPreviewLive();
  ASSERT_EQ(process->phase(), PreviewPhase::ready);
  settle();
  // Two routes, the notice and the one over it: turning ready did not close the notice underneath.
  EXPECT_EQ(pushed(), 2);
  navigator()->pop();
  settle();
  // The next notification closes it, with its ticked box.
  process->requestPreviewReload();
  // Dismiss is never pressed in this test, so the task can end only if the notice closed itself.
  test::awaitTask(std::move(showing));
  EXPECT_EQ(store->getBool(kStartupNoticeDismissedKey), true);
  settle();
  EXPECT_EQ(pushed(), 0);
}

// The two notices in the order the application state shows them.
QCoro::Task<void> bothNotices(QWidget *home, BrevixProcessController *process, UrlOpener openUrl,
                              ExternalEditorsView *editors) {
  QCoro::Task<void> starting = maybeShowProjectStartupNotice(home, *process, std::move(openUrl));
  // The started notice is not even created until this await returns, and that gives the order the
  // test below checks.
  co_await std::move(starting);
  QCoro::Task<void> started = maybeShowProjectStartedNotice(home, *editors);
  co_await std::move(started);
}

TEST_F(NoticesTest, TheStartedNoticeShowsOnlyOnceTheStartupNoticeIsGone) {
  startServer();
  ASSERT_TRUE(awaitPreview());
  // Declared before the task because bothNotices keeps a pointer to it across its suspensions.
  ListedEditors editors({kVsCode});
  QCoro::Task<void> showing = bothNotices(home, process.get(), recordUrl, &editors);
  settle();
  ASSERT_NE(dialog<ProjectStartupDialog>(), nullptr);
  // Turning ready closes the start-up notice without a click, which lets bothNotices go on to the
  // second one.
  process->markPreviewLive();
  ASSERT_TRUE(waitFor([&] { return dialog<ProjectStartedDialog>() != nullptr; }));
  EXPECT_EQ(dialog<ProjectStartupDialog>(), nullptr) << "the start-up notice was still fading";
  EXPECT_EQ(pushed(), 1);
  click(dialog<ProjectStartedDialog>()->dismissButton());
  test::awaitTask(std::move(showing));
}

TEST_F(NoticesTest, TheStartedNoticeNamesTheFeaturedEditor) {
  // The featured editor is the first in the list, and the tip depends on it alone: with VS Code
  // before Cursor the text names VS Code and there is no tip, although Cursor is listed.
  const struct {
    std::vector<ExternalEditor> editors;
    QString description;
    bool tip;
  } cases[] = {
      {{}, "Open the project in your editor to start building. Your app will be updated here in real time.", false},
      {{kVsCode, kCursor},
       "Open the project in VS Code to start building. Your app will be updated here in real time.", false},
      {{kCursor}, "Open the project in Cursor to start building. Your app will be updated here in real time.", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.description.toStdString());
    ListedEditors editors(c.editors);
    EXPECT_EQ(featuredEditor(editors).has_value(), !c.editors.empty());
    QCoro::Task<void> showing = maybeShowProjectStartedNotice(home, editors);
    settle();
    auto *notice = dialog<ProjectStartedDialog>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(textOf(notice->title()), "Your project has started");
    // Relies on the description being the second text found in the dialog. With fewer texts
    // value(1) is null, textOf gives an empty string and the check fails cleanly.
    EXPECT_EQ(textOf(notice->findChildren<kest::KestText *>().value(1)), c.description);
    EXPECT_EQ(notice->cursorTip() != nullptr, c.tip);
    if (c.tip) {
      EXPECT_EQ(notice->cursorTip()->props().variant, kest::KestAlertVariant::primary);
      auto *image = notice->findChild<CursorSetupImage *>();
      ASSERT_NE(image, nullptr);
      ASSERT_FALSE(CursorSetupImage::image().isNull());
      QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(image);
      ASSERT_NE(accessible, nullptr);
      EXPECT_EQ(accessible->role(), QAccessible::Graphic);
      EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
      // Height over width must match the picture's own ratio, so the image is scaled without being
      // stretched.
      EXPECT_NEAR(double(image->height()) / image->width(),
                  double(CursorSetupImage::image().height()) / CursorSetupImage::image().width(), 0.02);
      EXPECT_LE(notice->panel()->width(), ProjectStartedDialog::kMaxWidth);
      // The picture's title bar is a plain frame: greys only, no host's
      // coloured window buttons.
      const QImage &picture = CursorSetupImage::image();
      // Counts pixels in the top 13 percent of the picture; a height of 400 gives 400 * 26 / 200 =
      // 52 rows. Multiplying first keeps the integer division from yielding 0. Pixels that are not
      // fully opaque are left out, and a saturation up to 60 of 255 still passes as grey.
      int coloured = 0;
      for (int y = 0; y < picture.height() * 26 / 200; ++y)
        for (int x = 0; x < picture.width(); ++x)
          coloured += picture.pixelColor(x, y).alpha() == 255 && picture.pixelColor(x, y).hsvSaturation() > 60;
      EXPECT_EQ(coloured, 0);
    }
    if (c.editors.empty()) {
      EXPECT_EQ(notice->openButton(), nullptr);
      click(notice->dismissButton());
    } else {
      ASSERT_NE(notice->openButton(), nullptr);
      EXPECT_EQ(textOf(notice->openButton()->findChild<kest::KestText *>()), "Open in " + c.editors[0].label);
      click(notice->openButton());
    }
    test::awaitTask(std::move(showing));
    EXPECT_EQ(editors.opened, c.editors.empty() ? QStringList() : QStringList{c.editors[0].id});
    // Tests for an absent value, and the next case depends on it: with the key set its notice
    // would not open.
    EXPECT_FALSE(store->getBool(kStartedNoticeDismissedKey));
    ASSERT_TRUE(waitFor([&] { return dialog<ProjectStartedDialog>() == nullptr; }));
  }
  // A ticked box is stored with either button.
  ListedEditors editors({kCursor});
  QCoro::Task<void> showing = maybeShowProjectStartedNotice(home, editors);
  settle();
  tick(dialog<ProjectStartedDialog>()->checkbox());
  click(dialog<ProjectStartedDialog>()->dismissButton());
  test::awaitTask(std::move(showing));
  EXPECT_EQ(store->getBool(kStartedNoticeDismissedKey), true);
  EXPECT_TRUE(editors.opened.isEmpty());
}

// Each notice holds the focus itself: Enter and Space tick no box and
// press no button; Tab reaches "Don't show this again"; Escape is Dismiss.
TEST_F(NoticesTest, ANoticeHoldsTheFocusItselfAndEscapeDismissesIt) {
  startServer();
  ListedEditors editors({kCursor});
  auto key = [&](Qt::Key k) {
    QTest::keyClick(window->windowHandle(), k);
    settle();
  };
  // Kept as closures because calling one already opens its notice; each is called only when its
  // turn comes.
  const std::vector<std::pair<QString, std::function<QCoro::Task<void>()>>> notices = {
      {"Starting your project", [&] { return maybeShowProjectStartupNotice(home, *process, recordUrl); }},
      {"Your project has started", [&] { return maybeShowProjectStartedNotice(home, editors); }},
  };
  for (const auto &[title, show] : notices) {
    SCOPED_TRACE(title.toStdString());
    QCoro::Task<void> showing = show();
    settle();
    // Looked up by the base class so that one body serves both notices, which works only because
    // each round ends by waiting until no dialog is left.
    auto *notice = window->findChild<kest::KestDialog *>();
    ASSERT_NE(notice, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), notice);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(notice);
    EXPECT_EQ(accessible->role(), QAccessible::Dialog);
    EXPECT_EQ(accessible->text(QAccessible::Name), title);
    EXPECT_TRUE(accessible->state().focused);
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    EXPECT_EQ(pushed(), 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(editors.opened.isEmpty());
    key(Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->text(QAccessible::Name),
              "Don't show this again");
    key(Qt::Key_Escape);
    test::awaitTask(std::move(showing));
    EXPECT_TRUE(editors.opened.isEmpty());
    ASSERT_TRUE(waitFor([&] { return window->findChild<kest::KestDialog *>() == nullptr; }));
  }
  // Dismissing stores a ticked box, so absent keys also show that Enter and Space ticked nothing.
  EXPECT_FALSE(store->getBool(kStartupNoticeDismissedKey));
  EXPECT_FALSE(store->getBool(kStartedNoticeDismissedKey));
}

TEST(ProjectNoticeShots, StartupAndStartedWithAndWithoutTheTip) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  setPreferencesOpener([store] { return store; });
  ProjectSession session([store] { return store; },
                         [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
                           co_return std::nullopt;
                         });
  FixedToolchainSource toolchains{Toolchain(ToolchainInventory{})};
  BrevixProcessController process(&session, &toolchains);
  // The optional chooses the notice: nullopt means start-up, while an empty list means started
  // with no editor to offer.
  const std::pair<const char *, std::optional<std::vector<ExternalEditor>>> cases[] = {
      {"startup-notice", std::nullopt},
      {"started-notice", std::vector<ExternalEditor>{}},
      {"started-notice-cursor", std::vector<ExternalEditor>{kCursor}},
  };
  for (const auto &[name, editorList] : cases) {
    // A QObject cannot be copied or moved, so the editors are built in place. They live outside
    // the screenshot call because the detached notice refers to them.
    std::optional<ListedEditors> editors;
    if (editorList)
      editors.emplace(*editorList);
    kest::test::appScreenshots(
        name, QSize(900, 640), [] { return new QWidget; },
        [&](kest::KestApp &app) {
          QWidget *home = app.navigator()->routes().front()->page();
          // Detached because nobody answers a notice in a shot, so awaiting it here would not
          // return.
          if (editors)
            detach(maybeShowProjectStartedNotice(home, *editors), "shot");
          else
            detach(maybeShowProjectStartupNotice(home, process), "shot");
          kest::test::ManualClock::flush();
        },
        {buildLightTheme(), buildDarkTheme()});
  }
  // No fixture cleans up after this test, so it takes back the opener that hands out its own
  // store.
  setPreferencesOpener({});
}

} // namespace
} // namespace tarnwick
