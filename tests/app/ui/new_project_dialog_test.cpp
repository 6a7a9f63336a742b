/*
 * Drives the New Project dialog with real key presses and clicks against a scripted fake of the
 * `brevix` tool, and checks what reaches the session, the preferences store and the screen. Most
 * fixture tests write the fake first, open and fill the form, start a creation, then wait for the
 * session or the dialog to reach the expected state. The fake reports back through files in the
 * temporary directory: its arguments, and its pid, by which a fake that hangs has to be killed.
 * The last test stands outside the fixture, takes shots of four dialog states in both themes and
 * checks pixels of the plain form.
 */
#include "app/ui/new_project_dialog.h"

#include "app/util/format.h"
#include "app/widgets/error_banner.h"
#include "kest/src/components/button.h"
#include "kest/src/components/input.h"
#include "kest/src/components/radio.h"
#include "kest/src/utils/text.h"
#include "tests/app/dev_server/dev_fixture.h"
#include "tests/app/ui/screens_fixture.h"
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/kest/src/components/probes.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace tarnwick {
namespace {
using test::ChooserCall;
using test::FakeAnswer;

const QByteArray kServerPubspec = "name: shop_server\n"
                                  "dependencies:\n"
                                  "  brevix: 2.0.0\n"
                                  "flutter_apps:\n"
                                  "  shop_flutter:\n"
                                  "    name: Shop\n"
                                  "    device: chrome\n";

// Keeps the order of the buttons, so comparing the result checks their order as well as their
// wording. Every button must contain a KestText, because the found child is dereferenced directly.
QStringList labels(const std::vector<kest::KestButton *> &buttons) {
  QStringList out;
  for (const kest::KestButton *b : buttons)
    out << b->findChild<kest::KestText *>()->props().text;
  return out;
}

class NewProjectDialogTest : public test::ScreensTest {
protected:
  void SetUp() override {
    ScreensTest::SetUp();
    parent = folder("work");
    QDir().mkpath(tools.bin);
    // Stored before the session loads and before a dialog opens, so each test starts with `parent`
    // as the dialog's folder.
    store->setString("new_project_directory", parent);
    test::awaitTask(session.loadRecents());
    home = new QWidget;
    makeStudio(home);
  }
  void TearDown() override {
    // A hanging fake the test could not end itself: the sleep it becomes,
    // or, under load, still the fake's own shell on its way there.
    const QByteArray pid = test::readFile(pidFile()).trimmed();
    // The command line is looked up before any signal is sent, because the pid comes from a file
    // and the system may have given that number to another process since. With no pid there is
    // nothing to look up, and the empty command matches neither name below.
    const QByteArray command = pid.isEmpty() ? QByteArray() : test::readFile("/proc/" + QString::fromUtf8(pid) + "/cmdline");
    if (command.contains("sleep") || command.contains(tools.path("brevix").toUtf8()))
      ::kill(pid_t(pid.toLongLong()), SIGKILL);
    ScreensTest::TearDown();
  }

  QString pidFile() const { return dir.filePath("brevix.pid"); }
  QString argumentsFile() const { return dir.filePath("arguments"); }
  // `brevix create` answering with `answer` (a project written on success
  // with `serverPubspec`).
  void fake(FakeAnswer answer, std::optional<QByteArray> serverPubspec = kServerPubspec) {
    // The wrapped answer replaces the original first, and the two report files are then set on the
    // result, so they apply to what is actually written.
    answer = test::brevixCreate(std::move(answer), std::move(serverPubspec));
    answer.argumentsFile = argumentsFile();
    answer.pidFile = pidFile();
    // A fatal assertion returns from this helper only; the test that called it records the failure
    // and carries on.
    ASSERT_TRUE(test::FakeTool(tools.path("brevix")).on({"create"}, answer).write());
  }
  // Keeps the screen's one-shot in `closed`, so a test can later ask whether the screen has
  // finished. The check is an EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  NewProjectDialog *open() {
    closed = showNewProjectScreen(home, session, toolchains);
    settle();
    auto *dialog = window->findChild<NewProjectDialog *>();
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  // Types into the inner line edit, so the name filter sees the keys as it would a user's. The
  // text is added to what the field already holds, which is why tests that need a fresh name clear
  // the controller first.
  void type(NewProjectDialog *dialog, const QString &text) {
    QTest::keyClicks(dialog->nameField()->editor(), text);
    kest::test::ManualClock::flush();
  }
  void enter(NewProjectDialog *dialog) {
    QTest::keyClick(dialog->nameField()->editor(), Qt::Key_Return);
    kest::test::ManualClock::flush();
  }
  // A name and an editor, ready to create.
  NewProjectDialog *filled(const QString &name = "shop") {
    // Stops short of creating: the caller starts the creation by click or Enter. The editor picked
    // here is the `cursor` that shows up in the tool's arguments.
    NewProjectDialog *dialog = open();
    type(dialog, name);
    clickStart(dialog->radio(IdeIntegration::cursor));
    EXPECT_TRUE(dialog->canCreate());
    return dialog;
  }
  bool ran() const { return QFileInfo::exists(argumentsFile()); }
  // Sent to the window rather than to the name field, so Qt routes the key itself, and it still
  // works when the form and its field are hidden.
  void escape() {
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    settle();
  }

  QString parent;
  // Order matters here: members are initialised as declared, `tools` needs the base class's `dir`,
  // and `toolchains` needs `tools`.
  test::FakeTools tools{dir.filePath("bin")};
  FixedToolchainSource toolchains{tools.toolchain(false)};
  QWidget *home = nullptr;
  OneShot<void> closed;
};

// No fake tool is written, since no step in this test may start a creation.
TEST_F(NewProjectDialogTest, TheNameIsFilteredAndCreateWaitsForAValidNameAndAnEditor) {
  NewProjectDialog *dialog = open();
  EXPECT_EQ(dialog->nameField()->editor(), QApplication::focusWidget()) << "focused when it opens";
  EXPECT_EQ(dialog->directory(), parent);
  EXPECT_EQ(dialog->locationField()->controller()->text(), prettyPath(parent));
  // QFontInfo reports the family really in use; the font's own family would only repeat the one
  // requested.
  EXPECT_EQ(QFontInfo(dialog->locationField()->editor()->font()).family(), kest::monoFontFamily());
  EXPECT_FALSE(dialog->locationField()->props().enabled);
  EXPECT_EQ(labels(dialog->actionButtons()), (QStringList{"Cancel", "Create"}));
  kest::KestButton *create = dialog->actionButton("Create");
  EXPECT_FALSE(create->props().enabled);
  EXPECT_TRUE(dialog->nameMessage()->isHidden()) << "an empty name says nothing";

  // The filter lowers ASCII capitals and drops what it does not accept, so "My-App 2" becomes
  // "myapp2" and "Shop_Ä1" loses its Ä to become "shop_1". It does not repair a bad start: "2shop"
  // and "_x" stay as typed and get the message. "- -" is filtered down to nothing and so counts as
  // an empty name, which has no message.
  const struct {
    const char *typed;
    const char *text;
    std::optional<QString> message;
  } cases[] = {
      {"My-App 2", "myapp2", std::nullopt},
      {"2shop", "2shop", "Start the name with a letter."},
      {"_x", "_x", "Start the name with a letter."},
      {"- -", "", std::nullopt},
      {"Shop_Ä1", "shop_1", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    dialog->nameField()->controller()->clear();
    type(dialog, QString::fromUtf8(c.typed));
    EXPECT_EQ(dialog->nameField()->controller()->text(), c.text);
    EXPECT_EQ(dialog->nameMessage()->isHidden(), !c.message);
    if (c.message) {
      EXPECT_EQ(dialog->nameMessage()->props().text, *c.message);
    }
    // Holds for the valid names too: "myapp2" alone is not enough, and Enter must respect the same
    // condition as the button.
    EXPECT_FALSE(create->props().enabled) << "no editor yet";
    enter(dialog);
    EXPECT_FALSE(dialog->busy());
  }
  // With an editor, only a valid name enables Create; Enter on an invalid
  // one does nothing.
  dialog->nameField()->controller()->clear();
  clickStart(dialog->radio(IdeIntegration::opencode));
  EXPECT_EQ(dialog->ide(), IdeIntegration::opencode);
  EXPECT_FALSE(create->props().enabled) << "the name is empty";
  // "9lives" and "lives9" hold the same characters, so only the leading digit can explain the
  // different outcome.
  type(dialog, "9lives");
  EXPECT_FALSE(create->props().enabled);
  enter(dialog);
  EXPECT_FALSE(dialog->busy());
  dialog->nameField()->controller()->clear();
  type(dialog, "lives9");
  EXPECT_TRUE(create->props().enabled);
  EXPECT_FALSE(ran());
}

TEST_F(NewProjectDialogTest, ASuccessClosesTheScreenOpensTheProjectAndRemembersTheFolder) {
  fake(FakeAnswer::printing("Creating the project...\nDone.\n"));
  const QString other = folder("elsewhere");
  NewProjectDialog *dialog = filled();
  chooserAnswer = other;
  click(dialog->chooseButton());
  // The chooser is opened once and starts at the folder the dialog currently shows.
  EXPECT_EQ(chooserCalls, (QList<ChooserCall>{{"Choose", parent}}));
  EXPECT_EQ(dialog->directory(), other);
  EXPECT_EQ(store->getString("new_project_directory"), parent) << "not before a success";
  enter(dialog);
  ASSERT_TRUE(waitFor([&] { return session.projectPath().has_value(); }));
  EXPECT_EQ(session.projectPath(), other + "/shop");
  // One argument per line. The chosen folder is not among them, because the tool runs inside it;
  // that is how the project ends up at `other`/shop.
  EXPECT_EQ(test::readFile(argumentsFile()), "create\nshop\n--ide\ncursor\n--no-interactive\n");
  EXPECT_EQ(store->getString("new_project_directory"), other);
  // The project opens before the screen closes, so the closing needs this settle before it can be
  // checked.
  settle();
  EXPECT_TRUE(closed.settled());
  EXPECT_EQ(pushed(), 0);
}

// The screen under it shows the project once it opens: the control the
// screen was opened from is gone by the time it closes and never takes the
// focus back, to be heard on its way out.
TEST_F(NewProjectDialogTest, TheScreenClosesOnceTheProjectIsOpenLeavingTheFocusToTheProject) {
  fake(FakeAnswer::printing("Done.\n"));
  auto *opener = new QPushButton(QStringLiteral("New Project"), home);
  opener->show();
  opener->setFocus();
  // Hides the opener as soon as the session has a project, while the dialog is still closing, as a
  // screen that switches to the project would.
  QObject::connect(&session, &ProjectSession::changed, opener, [&] {
    if (session.projectPath())
      opener->hide();
  });
  NewProjectDialog *dialog = filled();
  int openerFocused = 0;
  // Connected only after the form is open and filled, so focus changes made while opening are not
  // counted. The comparison adds one each time the opener receives the focus.
  QObject::connect(qApp, &QApplication::focusChanged, opener, [&](QWidget *, QWidget *now) {
    openerFocused += now == opener;
  });
  click(dialog->actionButton("Create"));
  // Waits for both, since the session gets its project before the screen has closed.
  ASSERT_TRUE(waitFor([&] { return session.projectPath().has_value() && closed.settled(); }));
  settle();
  EXPECT_EQ(pushed(), 0);
  EXPECT_EQ(openerFocused, 0);
}

TEST_F(NewProjectDialogTest, AFolderThatCannotBeRememberedStillOpensTheProject) {
  fake(FakeAnswer::printing("Done.\n"));
  NewProjectDialog *dialog = filled();
  chooserAnswer = folder("elsewhere");
  click(dialog->chooseButton());
  // Switched on after the folder is chosen and before the creation, so the write that fails is the
  // one that remembers the folder after the success.
  store->failWrites = true;
  click(dialog->actionButton("Create"));
  ASSERT_TRUE(waitFor([&] { return session.projectPath().has_value(); }));
  EXPECT_EQ(session.projectPath(), *chooserAnswer + "/shop");
  EXPECT_EQ(session.newProjectDirectory(), *chooserAnswer) << "taken in memory, not stored";
  EXPECT_EQ(store->getString("new_project_directory"), parent);
  settle();
  EXPECT_EQ(pushed(), 0);
}

TEST_F(NewProjectDialogTest, AFailureShowsItsOutputAndAnEditClearsIt) {
  fake(FakeAnswer::failing("Resolving...\nError: the template could not be fetched.\nCheck your network.\n", 2));
  NewProjectDialog *dialog = filled();
  click(dialog->actionButton("Create"));
  // Works because the click has made the dialog busy by the time it returns; otherwise this wait
  // would end before the creation began.
  ASSERT_TRUE(waitFor([&] { return !dialog->busy(); }));
  ASSERT_TRUE(dialog->errorMessage());
  EXPECT_FALSE(dialog->banner()->isHidden());
  EXPECT_FALSE(dialog->banner()->props().message.isEmpty());
  EXPECT_TRUE(dialog->banner()->props().output.has_value());
  // This fake fails without making a folder, so there is nothing to open and the usual two buttons
  // stay.
  EXPECT_FALSE(dialog->leftBehind());
  EXPECT_EQ(labels(dialog->actionButtons()), (QStringList{"Cancel", "Create"}));
  EXPECT_EQ(store->getString("new_project_directory"), parent);
  EXPECT_FALSE(session.projectPath());
  // A cancelled chooser keeps the location and the banner; a new folder
  // clears the banner.
  chooserAnswer.reset();
  click(dialog->chooseButton());
  EXPECT_EQ(dialog->directory(), parent);
  EXPECT_FALSE(dialog->banner()->isHidden());
  chooserAnswer = folder("other");
  click(dialog->chooseButton());
  EXPECT_EQ(dialog->directory(), *chooserAnswer);
  EXPECT_TRUE(dialog->banner()->isHidden());
  // As does an edit of the name.
  click(dialog->actionButton("Create"));
  // The same fake fails a second time, which brings the banner back so that the edit below has
  // something to clear.
  ASSERT_TRUE(waitFor([&] { return !dialog->busy(); }));
  EXPECT_FALSE(dialog->banner()->isHidden());
  type(dialog, "x");
  EXPECT_TRUE(dialog->banner()->isHidden());
  click(dialog->actionButton("Cancel"));
  EXPECT_EQ(pushed(), 0);
}

TEST_F(NewProjectDialogTest, AFailureThatLeftAProjectOffersToOpenIt) {
  FakeAnswer answer = FakeAnswer::failing("Error: pub get failed.\n", 1);
  // The path is relative, so the project lands in the folder the tool runs in, here `parent`. The
  // fake still exits with 1, which gives a failure with a project beside it.
  answer.script = "/bin/mkdir -p shop && printf 'name: shop\\ndependencies:\\n  brevix: 2.0.0\\n' > shop/pubspec.yaml\n";
  fake(answer);
  NewProjectDialog *dialog = filled();
  click(dialog->actionButton("Create"));
  ASSERT_TRUE(waitFor([&] { return !dialog->busy(); }));
  EXPECT_EQ(dialog->leftBehind(), parent + "/shop");
  EXPECT_EQ(labels(dialog->actionButtons()), (QStringList{"Close", "Open Anyway"}));
  // A new folder clears only the banner.
  chooserAnswer = folder("other");
  click(dialog->chooseButton());
  EXPECT_TRUE(dialog->banner()->isHidden());
  EXPECT_EQ(labels(dialog->actionButtons()), (QStringList{"Close", "Open Anyway"}));
  click(dialog->actionButton("Open Anyway"));
  ASSERT_TRUE(waitFor([&] { return session.projectPath().has_value(); }));
  // The project left behind stays the one in `parent`, although the location was changed to
  // another folder after the failure.
  EXPECT_EQ(session.projectPath(), parent + "/shop");
  EXPECT_EQ(store->getString("new_project_directory"), parent) << "only a success remembers it";
  settle();
  EXPECT_EQ(pushed(), 0);
}

// The form opens with the focus in the name field; Escape is its Cancel.
TEST_F(NewProjectDialogTest, TheNameFieldHasTheFocusAndEscapeCancels) {
  NewProjectDialog *dialog = open();
  EXPECT_EQ(QApplication::focusWidget(), dialog->nameField()->editor());
  escape();
  EXPECT_EQ(pushed(), 0);
  // Cancelling also settles the one-shot, so whoever waits for the screen is released without a
  // project.
  EXPECT_TRUE(closed.settled());
}

TEST_F(NewProjectDialogTest, WhileBusyNothingActsAndABackRequestIsRefused) {
  // `exec` turns the shell into the sleep under the same pid, so killing the recorded pid leaves
  // no child running.
  fake(FakeAnswer{.script = "exec /bin/sleep 1000\n"});
  NewProjectDialog *dialog = filled();
  click(dialog->actionButton("Create"));
  // Waits for the pid file rather than for busy(), because the dialog is busy before the fake runs
  // and the kill below needs a pid.
  ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(pidFile()); }));
  EXPECT_TRUE(dialog->busy());
  EXPECT_EQ(dialog->progressText()->props().text, "Starting Brevix…");
  EXPECT_TRUE(dialog->form()->isHidden());
  EXPECT_FALSE(dialog->progressView()->isHidden());
  EXPECT_TRUE(dialog->actionButtons().empty());
  EXPECT_EQ(dialog->progressText()->props().maxLines, 2);
  EXPECT_EQ(dialog->creatingName()->props().text, "shop");
  // A polite back request, which the busy dialog may refuse; one pushed route afterwards means
  // that it did.
  navigator()->maybePop();
  settle();
  EXPECT_EQ(pushed(), 1);
  escape();
  EXPECT_EQ(pushed(), 1) << "Escape cancelled a running creation";
  // The application's forced pop still closes it; the creation's end is
  // then dropped.
  navigator()->popUntilFirst();
  settle();
  EXPECT_EQ(pushed(), 0);
  const qint64 pid = test::readFile(pidFile()).trimmed().toLongLong();
  // A missing or empty file parses as 0, and kill() with 0 would signal the test's own process
  // group, so only a real pid may pass.
  ASSERT_GT(pid, 1);
  ::kill(pid_t(pid), SIGKILL);
  ASSERT_TRUE(waitFor([&] { return window->findChild<NewProjectDialog *>() == nullptr; }));
  // That nothing happens cannot be waited for, so several rounds give a late result the chance to
  // show up before the checks.
  for (int i = 0; i < 10; ++i)
    settle();
  EXPECT_FALSE(session.projectPath());
  EXPECT_EQ(store->getString("new_project_directory"), parent);
}

TEST_F(NewProjectDialogTest, TheToolsStatusLineShowsInAtMostTwoLines) {
  // Long enough to overflow two lines, so the shown text has to be cut.
  const QByteArray status = "Downloading " + QByteArray(30, 'x') + " the template, the server package, the app "
                            "package, the migrations and every asset the new project needs to start, then the same again for "
                            "the second app, the third app and the documentation of all of them, which takes a while...\n";
  // The status is printed and the fake then hangs, which keeps the dialog busy while its progress
  // is examined.
  fake(FakeAnswer{.out = status, .script = "exec /bin/sleep 1000\n"});
  NewProjectDialog *dialog = filled();
  click(dialog->actionButton("Create"));
  ASSERT_TRUE(waitFor([&] { return dialog->progressLine() != QString("Starting Brevix…"); }));
  EXPECT_TRUE(dialog->progressLine()->startsWith("Downloading "));
  // progressLine() keeps the tool's whole line, while the widget holds the shortened one. That is
  // why the two lengths are compared below, and why the shown text is measured again against two
  // lines.
  const QString shown = dialog->progressText()->props().text;
  EXPECT_TRUE(shown.endsWith("…"));
  EXPECT_LT(shown.size(), dialog->progressLine()->size());
  EXPECT_FALSE(kest::measureText(shown, dialog->progressText()->resolvedStyle(), 460, 2).exceededMaxLines);
  // Only closes the screen; the sleeping fake is left for TearDown to kill.
  navigator()->popUntilFirst();
  settle();
}

// Whole-window shots: the form, a failure, the busy state and a failure
// that left a project behind.
// The pixel in `box` (logical) farthest from `fill`.
QColor strongestInk(const QImage &image, QRect box, double ratio, QColor fill) {
  QColor best = fill;
  // Starting below zero lets the first pixel replace the default, so `fill` itself is returned
  // only for an empty box.
  int bestDistance = -1;
  // Scales logical edges to image pixels. QRect's bottom is inclusive, hence the + 1: rows 10 to
  // 19 at a ratio of 2 become 20 to 39, with 40 excluded.
  for (int y = int(box.top() * ratio); y < int((box.bottom() + 1) * ratio); ++y)
    for (int x = int(box.left() * ratio); x < int((box.right() + 1) * ratio); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Sums the differences of the three channels and leaves alpha out. On a tie the pixel found
      // first is kept.
      const int d = std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                    std::abs(c.blue() - fill.blue());
      if (d > bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
  return best;
}

TEST(NewProjectScreenShots, FormErrorBusyAndLeftBehind) {
  QTemporaryDir dir(test::testRoot() + "/ui-XXXXXX");
  // A folder a user would keep projects in: "~/Projects".
  const QString parent = QDir::home().filePath("Projects");
  QDir().mkpath(parent);
  const auto removeParent = qScopeGuard([&] { QDir(parent).removeRecursively(); });
  test::FakeTools tools{dir.filePath("bin")};
  QDir().mkpath(tools.bin);
  FixedToolchainSource toolchains{tools.toolchain(false)};
  const QString pidFile = dir.filePath("brevix.pid");
  // Without an `answer` no tool is written for the case, and an empty `done` means that no
  // creation is started. Otherwise `done` tells when the dialog has reached the state to be shot.
  struct Case {
    const char *name;
    std::optional<FakeAnswer> answer;
    std::function<bool(NewProjectDialog *)> done;
  };
  FakeAnswer leftBehind = FakeAnswer::failing("Resolving dependencies...\nError: pub get failed.\nhttps://pub.dev "
                                              "could not be reached.\n",
                                              1);
  leftBehind.script = "/bin/mkdir -p shop\n";
  FakeAnswer failure = FakeAnswer::failing("Resolving dependencies...\nError: the template could not be "
                                           "fetched.\nCheck your network connection and try again.\n",
                                           2);
  FakeAnswer hanging{.script = "exec /bin/sleep 1000\n"};
  // Only this answer records a pid, so after the other cases stopHang finds nothing to kill.
  hanging.pidFile = pidFile;
  const Case cases[] = {
      {"new-project-form", std::nullopt, {}},
      {"new-project-error", failure, [](NewProjectDialog *d) { return d->errorMessage().has_value(); }},
      // Busy, and the fake has told its pid, so that stopHang ends it: the
      // dialog is busy before the fake has started, which under load is a
      // while later.
      {"new-project-busy", hanging, [&pidFile](NewProjectDialog *d) { return d->busy() && QFileInfo::exists(pidFile); }},
      {"new-project-left-behind", leftBehind, [](NewProjectDialog *d) { return d->leftBehind().has_value(); }},
  };
  // Removing the file matters as much as the kill: the busy case waits for it to exist, and one
  // left from an earlier run would end that wait before the new fake had started. Without a file
  // the pid reads as 0 and no signal is sent.
  auto stopHang = [&] {
    if (const qint64 pid = test::readFile(pidFile).trimmed().toLongLong(); pid > 1)
      ::kill(pid_t(pid), SIGKILL);
    QFile::remove(pidFile);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) {
      ASSERT_TRUE(test::FakeTool(tools.path("brevix"))
                      .on({"create"}, test::brevixCreate(*c.answer, kServerPubspec))
                      .write());
    }
    // Each case gets its own store and session, so a folder or project remembered by one cannot
    // reach the next.
    auto store = std::make_shared<MemoryPreferencesStore>();
    store->setString("new_project_directory", parent);
    ProjectSession session([store] { return store; },
                           [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
                             co_return std::nullopt;
                           });
    test::awaitTask(session.loadRecents());
    // Written by the setup function below and read after the shots, so these hold the geometry of
    // its last run; the checks use it for both themes and need the layout to be the same in each.
    QRect nameBox, locationText;
    int reach = 0;
    const kest::test::Shots shots = kest::test::appScreenshots(
        c.name, QSize(900, 720), [] { return new QWidget; },
        [&](kest::KestApp &app) {
          stopHang();
          QWidget *home = app.navigator()->routes().front()->page();
          showNewProjectScreen(home, session, toolchains);
          kest::test::ManualClock::flush();
          auto *dialog = app.findChild<NewProjectDialog *>();
          ASSERT_NE(dialog, nullptr);
          QTest::keyClicks(dialog->nameField()->editor(), "shop");
          dialog->radio(IdeIntegration::claude)->controller()->setValue(IdeIntegration::claude);
          kest::test::ManualClock::flush();
          kest::KestInput *name = dialog->nameField();
          // The box is in the parent's coordinates, so it is mapped from the parent and not from
          // the field itself.
          const QRect local = kest::KestWidget::boxGeometry(name);
          nameBox = QRect(name->parentWidget()->mapTo(name->window(), local.topLeft()), local.size());
          // The wider of the two sides, rounded up to whole pixels: 2.5 becomes 3, so no part of
          // the ring is left out.
          reach = int(std::ceil(std::max(name->paintOverflow().left(), name->paintOverflow().right())));
          QWidget *location = dialog->locationField()->editor();
          locationText = QRect(location->mapTo(location->window(), QPoint(0, 0)), location->size());
          if (c.done) {
            // A `shop` folder from an earlier run would still be in the way, or pass for one left
            // by this creation, so it goes first.
            QFile::remove(parent + "/shop/pubspec.yaml");
            QDir(parent + "/shop").removeRecursively();
            dialog->create();
            // The clock is manual, so it is flushed at each poll to let the dialog move on while
            // the tool runs.
            ASSERT_TRUE(test::waitUntil([&] {
              kest::test::ManualClock::flush();
              return c.done(dialog);
            }));
          }
        },
        {buildLightTheme(), buildDarkTheme()});
    // Comes before the `continue`, so that the hanging case is ended too once its shots are taken.
    stopHang();
    if (c.done)
      continue;
    // The focused name field's ring, whole on the dialog's fill.
    ASSERT_GT(reach, 0);
    for (const kest::test::Shot &shot : shots.shots) {
      // The folder reads as a value: its ink reaches the scheme's text colour.
      const auto theme = shot.brightness == kest::Brightness::light ? buildLightTheme() : buildDarkTheme();
      // Takes the field's background two logical pixels in from the right edge at mid height,
      // which the short path does not reach. With a right edge of 499 and a ratio of 2 that is
      // column 994.
      const QColor fill = shot.image.pixelColor(int((locationText.right() - 2) * shot.devicePixelRatio),
                                                int(locationText.center().y() * shot.devicePixelRatio));
      // Smoothing blends the edges of glyphs into the background, so only the strongest pixel
      // comes near the real text colour. The field is disabled, and text drawn dimmed would miss
      // the foreground colour here.
      const QColor ink = strongestInk(shot.image, locationText, shot.devicePixelRatio, fill);
      EXPECT_TRUE(kest::test::closeTo(ink, theme->colorScheme()->foreground(), 24))
          << shot.path.toStdString() << ": " << ink.name().toStdString();
      // Lies two logical pixels beyond the ring, left of the field at mid height, and gives the
      // plain colour the ring is compared with. A field starting at 220 with a reach of 3 is
      // sampled at 215, or column 430 at a ratio of 2.
      const QPoint outside(int((nameBox.left() - reach - 2) * shot.devicePixelRatio),
                           int((nameBox.top() + nameBox.height() / 2.0) * shot.devicePixelRatio));
      EXPECT_TRUE(kest::test::ringWholeBeside(shot.image, nameBox, shot.devicePixelRatio, reach,
                                              shot.image.pixelColor(outside)))
          << shot.path.toStdString();
    }
  }
}

} // namespace
} // namespace tarnwick
