/*
 * Drives the commands that create, repair and apply migrations from the request to the toast, and
 * tests the dialog that asks before a risky one is forced. The command tests script a fake runner
 * through start(), run the command's coroutine against a real controller and compare the toast
 * with the requests the runner recorded. A command that meets warnings waits on the dialog, so
 * such a test must click a button before it awaits the task. The dialog tests need no runner: they
 * open the dialog on a long list and check its layout, fading, copied text and focus.
 */
#include "app/ui/server_log/migration_commands.h"

#include "app/theme/app_theme.h"
#include "kest/src/raw_components/overflow_fade.h"
#include "kest/src/app/app.h"
#include "kest/src/components/button.h"
#include "kest/src/components/toaster.h"
#include "kest/src/utils/platform_brightness.h"
#include "kest/src/utils/text.h"
#include "tests/app/ui/server_log/dev_scene.h"
#include "tests/app/widgets/ink_contrast.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/support/app_screenshot.h"
#include "tests/kest/support/manual_clock.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <cmath>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using namespace std::chrono;
using kest::test::ManualClock;
using test::awaitTask;
using test::waitUntil;

// One step of a method's script: the runner answers with this result.
QJsonObject reply(QJsonObject result) { return {{"reply", result}}; }
// Flagged as an error, but also as stopped for warnings, and the second flag makes the command ask
// instead of reporting a failure. The outer white space is there to show that the dialog trims it.
const QJsonObject kWarnings{{"message", "  Dropping column \"email\" loses its data.\nTable \"orders\" is renamed.\n"},
                            {"isError", true},
                            {"abortedForWarnings", true},
                            {"created", false}};

// The studio's root in a window: dialogs and toasts have their place.
struct AppWindow {
  explicit AppWindow(kest::ThemeMode mode = kest::ThemeMode::light, QSize size = QSize(900, 600)) {
    // Reported by hand, so the desktop's own light or dark setting has no say.
    brightness.report(kest::Brightness::light);
    window.resize(size);
    home = new QWidget;
    app = new kest::KestApp({.theme = buildLightTheme(),
                             .darkTheme = buildDarkTheme(),
                             .themeMode = mode,
                             .home = home,
                             .platformBrightness = &brightness},
                            &window);
    app->setGeometry(window.rect());
    window.show();
    // Keyboard focus belongs to the active window, and the focus test reads it from QApplication.
    QApplication::setActiveWindow(&window);
    ManualClock::flush();
  }
  ForceMigrationDialog *dialog() const { return window.findChild<ForceMigrationDialog *>(); }
  // The toast on screen: title and description texts.
  std::optional<std::pair<QString, QString>> toast() const {
    kest::KestToaster *toaster = window.findChild<kest::KestToaster *>();
    kest::KestToast *t = toaster ? toaster->toast() : nullptr;
    if (!t)
      return std::nullopt;
    // A missing widget, or one of another type, reads as an empty string, so a toast without a
    // description compares equal to "".
    auto text = [](QWidget *w) {
      auto *k = qobject_cast<kest::KestText *>(w);
      return k ? k->props().text : QString();
    };
    return std::pair{text(t->title()), text(t->description())};
  }
  // Needs a toaster in the window, so call it once toast() has given a value. A toaster with no
  // toast gives false.
  bool destructiveToast() const {
    kest::KestToast *t = window.findChild<kest::KestToaster *>()->toast();
    return t && t->variant() == kest::KestToastVariant::destructive;
  }
  void click(QWidget *button) {
    // An opening dialog may still be moving. Its transition must end first, or the centre computed
    // below would be that of a passing position.
    clock.advance(milliseconds(400));
    kest::test::Pointer pointer(&window);
    pointer.moveTo(QPointF(1, 1));
    pointer.click(QRectF(button->mapTo(&window, QPoint(0, 0)), button->size()).center());
  }

  // The clock and the brightness come before the window, so they are destroyed after it and
  // outlast the app, which holds a pointer to the brightness.
  ManualClock clock;
  kest::KestPlatformBrightness brightness{kest::KestPlatformBrightness::Source::manual};
  QWidget window;
  kest::KestApp *app;
  QWidget *home;
};

class MigrationCommandsTest : public ::testing::Test {
protected:
  // Launches a runner that follows `methods`, which maps a method name to its script; a method
  // left out gets the fake runner's default behaviour. The assertion at the end only leaves this
  // function, so a test goes on even when the runner didn't start.
  void start(QJsonObject methods, DevServerTimings timings = test::DevScene::fastTimings()) {
    record = QDir::temp().filePath("unused");
    // The scene is built with an empty scenario because the record file lies in the scene's own
    // directory, whose path isn't known before. The real scenario has to be set before run()
    // launches the runner.
    dev = std::make_unique<test::DevScene>(QJsonObject{}, timings);
    record = dev->dir.filePath("received.jsonl");
    dev->tools.setScenario({{"methods", methods}, {"record", record}});
    ASSERT_TRUE(dev->run());
  }
  // Every request of `method` the runner received, by its params.
  QList<QJsonObject> requests(const QString &method) const {
    QList<QJsonObject> out;
    // The record holds one JSON message per line. The empty piece after the last line break parses
    // to an empty object, whose method matches no name asked for.
    for (const QByteArray &line : test::readFile(record).split('\n')) {
      const QJsonObject message = QJsonDocument::fromJson(line).object();
      if (message.value("method").toString() == method)
        out << message.value("params").toObject();
    }
    return out;
  }

  std::unique_ptr<test::DevScene> dev;
  QString record;
};

// The script answers by the `force` parameter: false gets the warnings, true gets the creation.
// Two recorded requests, false then true, therefore prove that the first try was not forced and
// that only the click led to the second.
TEST_F(MigrationCommandsTest, WarningsThenCreateAnywayForcesTheRepair) {
  start({{"createRepairMigration",
          QJsonArray{QJsonObject{{"ifParams", QJsonObject{{"force", false}}}, {"then", QJsonArray{reply(kWarnings)}}},
                     QJsonObject{{"ifParams", QJsonObject{{"force", true}}},
                                 {"then", QJsonArray{reply({{"message", "Created repair migration 20260105."},
                                                            {"created", true}})}}}}}});
  AppWindow ui;
  // The coroutine runs up to its first wait and is kept in `task`. Awaiting it here would block,
  // since it can't finish until the dialog is answered.
  QCoro::Task<void> task = createRepairMigration(ui.home, *dev->controller);
  ASSERT_TRUE(waitUntil([&] { return ui.dialog() != nullptr; }));
  ForceMigrationDialog *dialog = ui.dialog();
  EXPECT_EQ(dialog->kind(), "repair migration");
  EXPECT_EQ(dialog->warningsText()->toPlainText(), "Dropping column \"email\" loses its data.\nTable \"orders\" is renamed.");
  EXPECT_TRUE(dialog->warningsText()->isReadOnly());
  EXPECT_EQ(qobject_cast<kest::KestText *>(dialog->title())->props().text, "Create the repair migration anyway?");
  // While the question is open nothing has been decided, so no toast may show yet.
  EXPECT_FALSE(ui.toast());
  ui.click(dialog->createButton());
  awaitTask(std::move(task));
  const QList<QJsonObject> sent = requests("createRepairMigration");
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].value("force"), false);
  EXPECT_EQ(sent[1].value("force"), true);
  EXPECT_EQ(ui.toast(), (std::pair<QString, QString>{"Created a repair migration", "Created repair migration 20260105."}));
  EXPECT_FALSE(ui.destructiveToast());
}

TEST_F(MigrationCommandsTest, CancelShowsNoToast) {
  start({{"createMigration", QJsonArray{reply(kWarnings)}}});
  AppWindow ui;
  QCoro::Task<void> task = createAndApplyMigrations(ui.home, *dev->controller);
  ASSERT_TRUE(waitUntil([&] { return ui.dialog() != nullptr; }));
  EXPECT_EQ(ui.dialog()->kind(), "migration");
  ui.click(ui.dialog()->cancelButton());
  awaitTask(std::move(task));
  EXPECT_FALSE(ui.toast());
  // One request means that cancelling sent no forced retry, and the empty list below means that it
  // didn't go on to apply older migrations either.
  EXPECT_EQ(requests("createMigration").size(), 1);
  EXPECT_TRUE(requests("applyMigrations").isEmpty());
}

// Each row scripts only the method that should stray from the default. In the first, the creation
// succeeds by default and the application fails, so the toast must report both halves. In the
// second, `created` is false, yet the command still applies what is pending and reports
// "Migrations applied" with the creation's message as description. In the last, the message "  \n
// " is trimmed to nothing.
TEST_F(MigrationCommandsTest, OutcomesOfCreateAndApply) {
  const struct {
    const char *what;
    QJsonObject methods;
    const char *title;
    const char *description;
    bool destructive;
  } cases[] = {
      {"apply fails after a creation",
       {{"applyMigrations", QJsonArray{QJsonObject{
                                {"error", QJsonObject{{"code", 1}, {"message", "Column \"email\" already exists."}}}}}}},
       "Created a migration, but could not apply it", "Column \"email\" already exists.", true},
      {"nothing new to create",
       {{"createMigration", QJsonArray{reply({{"message", "No changes."}, {"created", false}})}}},
       "Migrations applied", "No changes.", false},
      {"created and applied", {}, "Migration created and applied", "Created migration.", false},
      {"the runner refuses the creation",
       {{"createMigration", QJsonArray{reply({{"message", "Could not analyze the schema."}, {"isError", true}})}}},
       "Could not create a migration", "Could not analyze the schema.", true},
      {"a description of white space only",
       {{"createMigration", QJsonArray{reply({{"message", "  \n "}, {"created", false}})}}}, "Migrations applied", "",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    start(c.methods);
    AppWindow ui;
    awaitTask(createAndApplyMigrations(ui.home, *dev->controller));
    ASSERT_TRUE(ui.toast());
    EXPECT_EQ(ui.toast()->first, c.title);
    EXPECT_EQ(ui.toast()->second, c.description);
    EXPECT_EQ(ui.destructiveToast(), c.destructive);
    // Ends this row's runner and removes its scene before the next row starts its own.
    dev.reset();
  }
}

// The runner answers the creation and goes: nothing was applied, and the
// toast must not say so.
TEST_F(MigrationCommandsTest, ARunnerGoneAfterTheCreationIsNotReportedAsApplied) {
  // The steps run in order: the default reply goes out, then the runner exits with code 0. Even an
  // orderly exit has to count as a failed application.
  start({{"createMigration", QJsonArray{QJsonObject{{"default", true}}, QJsonObject{{"exit", 0}}}}});
  AppWindow ui;
  awaitTask(createAndApplyMigrations(ui.home, *dev->controller));
  ASSERT_TRUE(ui.toast());
  EXPECT_EQ(ui.toast()->first, "Created a migration, but could not apply it");
  EXPECT_TRUE(ui.destructiveToast());
}

TEST_F(MigrationCommandsTest, AnUnansweredCreateTimesOut) {
  DevServerTimings timings = test::DevScene::fastTimings();
  // Only this limit is shortened; the others stay as in fastTimings(). The value returns in the
  // expected text below, so the two must change together.
  timings.client.migration = milliseconds(200);
  // The request arrives but is never answered, so the time-out alone ends the wait.
  start({{"createMigration", QJsonArray{QJsonObject{{"silent", true}}}}}, timings);
  AppWindow ui;
  awaitTask(createAndApplyMigrations(ui.home, *dev->controller));
  ASSERT_TRUE(ui.toast());
  EXPECT_EQ(ui.toast()->first, "Could not create a migration");
  // The controller records the time-out as the action's error.
  EXPECT_EQ(ui.toast()->second, "No reply to \"createMigration\" within 200 ms.");
  EXPECT_TRUE(ui.destructiveToast());
  EXPECT_TRUE(requests("applyMigrations").isEmpty());
}

// A controller that answers no result and records no error: the toast falls
// back to the fixed text.
class SilentController : public RunnerActionsView {
public:
  RunnerClient *client() const override { return reinterpret_cast<RunnerClient *>(1); }
  // A running stage, with nothing stopping and no action under way, lets the command pass its
  // preconditions and reach the empty answer.
  std::optional<RunnerStage> stage() const override { return RunnerStage::running; }
  bool stopping() const override { return false; }
  std::optional<RunnerAction> runningAction() const override { return std::nullopt; }
  std::optional<RunnerAction> failedAction() const override { return std::nullopt; }
  std::optional<QString> actionError() const override { return std::nullopt; }
  QCoro::Task<void> hotRestart() override { co_return; }
  QCoro::Task<std::optional<MigrationResult>> createMigration(bool) override { co_return std::nullopt; }
  QCoro::Task<std::optional<MigrationResult>> createRepairMigration(bool) override { co_return std::nullopt; }
  QCoro::Task<void> applyMigrations() override { co_return; }
};

TEST_F(MigrationCommandsTest, NoAnswerAndNoErrorSaysTheRunnerDidNotAnswer) {
  SilentController controller;
  AppWindow ui;
  awaitTask(createRepairMigration(ui.home, controller));
  EXPECT_EQ(ui.toast(), (std::pair<QString, QString>{"Could not create a repair migration", "The runner did not answer."}));
}

TEST_F(MigrationCommandsTest, UnmetPreconditionsAskNothing) {
  // This scene is never run, so both commands must return at once without a toast. start() below
  // replaces it with one that has a runner.
  dev = std::make_unique<test::DevScene>();
  record = dev->dir.filePath("received.jsonl");
  AppWindow ui;
  // No project open, no runner.
  awaitTask(createRepairMigration(ui.home, *dev->controller));
  awaitTask(createAndApplyMigrations(ui.home, *dev->controller));
  EXPECT_FALSE(ui.toast());
  // A running action keeps a second command from asking.
  start({{"hotRestart", QJsonArray{QJsonObject{{"delayMs", 300}}, reply({})}}});
  QCoro::Task<void> restart = dev->controller->hotRestart();
  // Checked without waiting, so hotRestart() must mark the action before it first suspends.
  ASSERT_EQ(dev->controller->runningAction(), RunnerAction::hotRestart);
  EXPECT_FALSE(migrationCommandsAllowed(*dev->controller));
  awaitTask(createAndApplyMigrations(ui.home, *dev->controller));
  // The restart is awaited to its end, so the two checks below also cover anything the refused
  // command might have sent late.
  awaitTask(std::move(restart));
  EXPECT_FALSE(ui.toast());
  EXPECT_TRUE(requests("createMigration").isEmpty());
}

TEST_F(MigrationCommandsTest, AContextDeletedDuringTheRequestGetsNothing) {
  // The reply is held back for 200 ms, so the context is gone before it arrives. The context is a
  // child of the home widget, which leaves the window and its toaster alive: a toast could still
  // show, and the test proves that none does.
  start({{"createMigration", QJsonArray{QJsonObject{{"delayMs", 200}}, QJsonObject{{"default", true}}}}});
  AppWindow ui;
  auto *context = new QWidget(ui.home);
  QCoro::Task<void> task = createAndApplyMigrations(context, *dev->controller);
  delete context;
  awaitTask(std::move(task));
  EXPECT_FALSE(ui.toast());
  // The creation was sent before the deletion and can't be called back, but no application may
  // follow it.
  EXPECT_EQ(requests("createMigration").size(), 1);
  EXPECT_TRUE(requests("applyMigrations").isEmpty());
}

// More warnings than the dialog shows at once, as a schema clean-up gives.
QString manyWarnings() {
  const std::pair<const char *, const char *> dropped[] = {
      {"discount_code", "orders"},   {"gift_message", "orders"},     {"legacy_sku", "products"},
      {"weight_grams", "products"},  {"barcode", "products"},        {"fax", "customers"},
      {"middle_name", "customers"},  {"newsletter", "customers"},    {"referrer", "sessions"},
      {"user_agent", "sessions"},    {"ip_address", "sessions"},     {"promo_id", "carts"},
      {"abandoned_at", "carts"},     {"notes", "shipments"},         {"carrier_code", "shipments"},
      {"tracking_url", "shipments"}, {"tax_region", "invoices"},     {"pdf_path", "invoices"},
      {"helpful_votes", "reviews"},     {"moderated_by", "reviews"},    {"alt_text", "images"},
      {"thumbnail", "images"},       {"sort_order", "categories"},   {"parent_slug", "categories"}};
  QString warnings;
  int n = 0;
  // Gives 24 numbered lines, the first being: Warning 1: dropping column "discount_code" on table
  // "orders" loses its data. Each ends in a line break, so callers compare against the trimmed
  // text.
  for (const auto &[column, table] : dropped)
    warnings += QStringLiteral("Warning %1: dropping column \"%2\" on table \"%3\" loses its data.\n")
                    .arg(++n)
                    .arg(QLatin1String(column), QLatin1String(table));
  return warnings;
}

// The height of one line of the warnings as their view lays them out.
double lineOf(QTextEdit *text) {
  return text->document()->firstBlock().layout()->lineAt(0).height();
}

// Rows `top` to `bottom` of the view against the dialog's fill just left
// of it.
int rowsContrast(const QImage &image, QTextEdit *text, int top, int bottom) {
  const QPoint origin = text->mapTo(text->window(), QPoint(0, 0));
  return test::inkContrast(image, QRect(origin + QPoint(0, top), QSize(text->width(), bottom - top)),
                           image.pixelColor(origin + QPoint(-6, top)));
}

// A list longer than 240 shows whole lines and fades out at the edge where
// more lies: the bottom at first, the top once scrolled to the end.
TEST(ForceMigrationDialogTest, ALongListShowsWholeLinesAndFadesWhereMoreLies) {
  AppWindow ui;
  showForceMigrationDialog(ui.home, "migration", manyWarnings());
  ui.clock.advance(milliseconds(400));
  ASSERT_NE(ui.dialog(), nullptr);
  QTextEdit *text = ui.dialog()->warningsText();
  const double line = lineOf(text);
  ASSERT_GT(line, 10);
  EXPECT_LE(text->height(), ForceMigrationDialog::kMaxWarningsHeight);
  // With the check above, this asks for as many whole lines as fit: one more would exceed the
  // limit.
  EXPECT_GT(text->height(), ForceMigrationDialog::kMaxWarningsHeight - line);
  // The widget's height is an integer, so a fractional total is rounded up. With lines of 17.5, 13
  // of them take 227.5; the view is 228 high and leaves a remainder of 0.5. A cut line would leave
  // a larger one.
  EXPECT_LT(std::fmod(text->height(), line), 1.0) << text->height() << " is no whole number of " << line;
  auto *fade = qobject_cast<kest::KestOverflowFade *>(text->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  QScrollBar *scroll = text->verticalScrollBar();
  const int lines = int(text->height() / line);
  for (const bool atEnd : {false, true}) {
    SCOPED_TRACE(atEnd ? "at the end" : "at the start");
    scroll->setValue(atEnd ? scroll->maximum() : 0);
    // Lets the fade finish changing after the scroll, before its state and the picture are read.
    ui.clock.advance(milliseconds(400));
    EXPECT_EQ(fade->fadesTop(), atEnd);
    EXPECT_EQ(fade->fadesBottom(), !atEnd);
    const QImage image = kest::test::renderWindow(ui.window, 1);
    auto rowContrast = [&](int row) { return rowsContrast(image, text, int(row * line), int((row + 1) * line)); };
    // Of two neighbouring rows the stronger counts, so a row with little text, such as the end of
    // a wrapped warning, doesn't set the measure.
    const int middle = std::max(rowContrast(lines / 2), rowContrast(lines / 2 + 1));
    EXPECT_GT(middle, 60);
    // Comparing with `atEnd` tests both directions: the top row must be weak at the end and strong
    // at the start. If the middle measures 100, an edge row below 70 counts as faded.
    EXPECT_EQ(rowContrast(0) < middle * 0.7, atEnd) << rowContrast(0) << " against " << middle;
    EXPECT_EQ(rowContrast(lines - 1) < middle * 0.7, !atEnd) << rowContrast(lines - 1) << " against " << middle;
  }
}

// A warning that wraps never leaves one short word on its last line, and
// the copied text has its plain spaces.
TEST(ForceMigrationDialogTest, NoWrappedWarningEndsInALoneShortWord) {
  AppWindow ui;
  showForceMigrationDialog(ui.home, "migration", manyWarnings());
  ui.clock.advance(milliseconds(400));
  ASSERT_NE(ui.dialog(), nullptr);
  QTextEdit *text = ui.dialog()->warningsText();
  int wrapped = 0;
  for (QTextBlock block = text->document()->firstBlock(); block.isValid(); block = block.next()) {
    const QTextLayout *layout = block.layout();
    if (layout->lineCount() < 2)
      continue;
    ++wrapped;
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    const QString words = block.text().mid(last.textStart(), last.textLength()).trimmed();
    // The last line needs at least two words. A no-break space counts too, as it is what can hold
    // two words together when the line wraps.
    EXPECT_TRUE(words.contains(QChar::Nbsp) || words.contains(' ')) << words.toStdString();
  }
  // Without a wrapped warning the loop would have checked nothing and passed.
  EXPECT_GT(wrapped, 0);
  text->selectAll();
  text->copy();
  // The expected text has plain spaces only, so a no-break space that survived the copy would fail
  // here.
  EXPECT_EQ(QApplication::clipboard()->text(), manyWarnings().trimmed());
}

// The dialog opens on its safe answer, with no caret in the warnings; Tab
// still reaches them, so they can be selected and copied from the keys.
TEST(ForceMigrationDialogTest, TheFocusStartsOnCancelAndTabReachesTheWarnings) {
  AppWindow ui;
  OneShot<std::optional<bool>> answer = showForceMigrationDialog(ui.home, "migration", manyWarnings());
  ui.clock.advance(milliseconds(400));
  ForceMigrationDialog *dialog = ui.dialog();
  ASSERT_NE(dialog, nullptr);
  // The focus may sit on the button itself or on a widget inside it.
  EXPECT_TRUE(dialog->cancelButton()->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == dialog->cancelButton())
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
  bool reached = false;
  for (int i = 0; i < 3 && !reached; ++i) {
    // The focused widget is looked up anew for each key, since Tab moves it. Three presses are the
    // limit, so a focus chain that misses the warnings fails instead of looping.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    reached = QApplication::focusWidget() == dialog->warningsText();
  }
  EXPECT_TRUE(reached);
}

TEST(ForceMigrationDialogTest, Screenshots) {
  const QString warnings = manyWarnings();
  // Set when a new home widget is built and read by the next callback, which opens the dialog on
  // it. The guarded pointer turns null if that widget is deleted.
  QPointer<QWidget> home;
  const kest::test::Shots shots = kest::test::appScreenshots(
      "force-migration", QSize(720, 520), [&] { return home = new QWidget; },
      [&](kest::KestApp &app) {
        showForceMigrationDialog(home, "migration", warnings);
        // The dialog must be laid out before its height is measured.
        kest::test::ManualClock::flush();
        auto *dialog = app.findChild<ForceMigrationDialog *>();
        ASSERT_TRUE(dialog);
        EXPECT_GT(dialog->warningsText()->height(), ForceMigrationDialog::kMaxWarningsHeight - 20);
      },
      {buildLightTheme(), buildDarkTheme()});
  EXPECT_EQ(shots.shots.size(), 4u);
}

} // namespace
} // namespace tarnwick
