#include "app/theme/app_theme.h"
#include "app/ui/publish/mono_runs_text_p.h"
#include "app/ui/publish/publish_to_cloud_button.h"
#include "app/widgets/dialog_body.h"

#include "kest/src/app/app.h"
#include "kest/src/components/alert.h"
#include "kest/src/components/button.h"
#include "kest/src/components/spinner.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/theme/theme_scope.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/platform_brightness.h"
#include "kest/src/utils/text.h"
#include "tests/app/cloud/cloud_publish_fixture.h"
#include "tests/kest/support/app_screenshot.h"
#include "tests/kest/support/manual_clock.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using kest::test::probe;
using test::waitUntil;

// A shown studio root over the real controller, on the manual clock.
class PublishDialogTest : public test::CloudPublishFixture {
protected:
  void SetUp() override {
    CloudPublishFixture::SetUp();
    behave(".plain", ""); // the shots show what the real tool prints
    brightness.report(kest::Brightness::light);
    home = new QWidget;
    window = std::make_unique<QWidget>();
    window->resize(900, 720);
    app = new kest::KestApp({.theme = buildLightTheme(),
                             .darkTheme = buildDarkTheme(),
                             .themeMode = kest::ThemeMode::light,
                             .home = home,
                             .platformBrightness = &brightness},
                            window.get());
    app->setGeometry(window->rect());
    window->show();
    QApplication::setActiveWindow(window.get());
    kest::test::ManualClock::flush();
  }
  void TearDown() override {
    window.reset();
    CloudPublishFixture::TearDown();
  }

  void openDialog() {
    answer = showPublishToCloudDialog(home, *controller);
    settle();
    dialog = current();
    ASSERT_NE(dialog, nullptr);
  }
  // The shown dialog of the controller's run (a closed one may linger).
  PublishToCloudDialog *current() const {
    for (auto *d : window->findChildren<PublishToCloudDialog *>())
      if (d->run() == controller->run() && d->isVisible())
        return d;
    return nullptr;
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      clock.advance(400ms);
    }
  }
  CloudPublishRun *run() const { return dialog->run(); }
  template <class W = kest::KestButton> W *find(const QString &name) const {
    return window->findChild<W *>(name);
  }
  QStringList actions() const {
    QStringList names;
    for (const char *name : {"Cancel", "Stopping…", "Done", "Close", "Try again"})
      if (auto *button = find(QString::fromUtf8(name)); button && button->isVisible())
        names << button->objectName();
    return names;
  }
  // A click where the pointer finds the button, as the user would.
  void press(QWidget *widget) {
    ASSERT_NE(widget, nullptr);
    const QPoint at = widget->mapTo(window.get(), widget->rect().center());
    QTest::mouseMove(window->windowHandle(), at);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    settle();
  }
  void key(Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
    settle();
  }
  QList<kest::KestDialog *> confirmations() const {
    QList<kest::KestDialog *> found;
    for (auto *d : window->findChildren<kest::KestDialog *>())
      if (auto *title = qobject_cast<kest::KestText *>(d->title());
          d->isVisible() && title && title->props().text == "Stop publishing?")
        found << d;
    return found;
  }
  QString bannerTitle() const {
    auto *alert = qobject_cast<kest::KestAlert *>(dialog->banner());
    return alert ? alert->props().title.value_or(QString()) : QString();
  }
  QString titleText() const { return qobject_cast<kest::KestText *>(dialog->title())->props().text; }
  bool terminalFocused() const {
    return dialog->terminalView() && QApplication::focusWidget() == dialog->terminalView();
  }
  // Each theme, at both ratios, into the screenshot folder; `probe` looks
  // at each theme's shot at ratio 2.
  void shoot(const QString &name,
             const std::function<void(kest::ThemeMode, const QImage &)> &probe = {}) {
    for (kest::ThemeMode mode : {kest::ThemeMode::light, kest::ThemeMode::dark}) {
      app->setThemeMode(mode);
      // A dialog keeps the theme it was opened with: give the open ones
      // the other brightness too.
      for (auto *open : window->findChildren<kest::KestDialog *>())
        for (QWidget *w = open; w; w = w->parentWidget())
          if (auto *scope = w->findChild<kest::KestThemeScope *>(QString(), Qt::FindDirectChildrenOnly)) {
            scope->setData(mode == kest::ThemeMode::dark ? buildDarkTheme() : buildLightTheme());
            break;
          }
      settle();
      // The barrier's snapshot of the page below is taken again on a resize.
      window->resize(window->width() + 1, window->height());
      app->setGeometry(window->rect());
      settle();
      window->resize(window->width() - 1, window->height());
      app->setGeometry(window->rect());
      settle();
      for (double ratio : {1.0, 2.0}) {
        const QString dir = kest::test::screenshotDir() + "/PublishDialog";
        QDir().mkpath(dir);
        const QImage image = kest::test::renderWindow(*window, ratio);
        image.save(QStringLiteral("%1/%2-%3@%4x.png")
                       .arg(dir, name, mode == kest::ThemeMode::light ? "light" : "dark")
                       .arg(int(ratio)));
        if (probe && ratio == 2.0)
          probe(mode, image);
      }
    }
    app->setThemeMode(kest::ThemeMode::light);
    settle();
  }

  kest::test::ManualClock clock;
  kest::KestPlatformBrightness brightness{kest::KestPlatformBrightness::Source::manual};
  std::unique_ptr<QWidget> window;
  kest::KestApp *app = nullptr;
  QWidget *home = nullptr;
  PublishToCloudDialog *dialog = nullptr;
  OneShot<std::optional<bool>> answer;
};

TEST_F(PublishDialogTest, EscapeKeepGoingBarrierStopAndTryAgain) {
  open();
  // The tool ignores the interrupt, so Stopping… lasts until the kill,
  // which the test makes once the stopping shots are taken.
  behave(".int", "ignore");
  controller->setKillGrace(std::chrono::hours(1));
  openDialog();
  // The first question answered, as a user would, the second one asked.
  ASSERT_TRUE(waitFor(run(), "Project name?"));
  QTest::keyClicks(dialog->terminalView(), "shop\r");
  ASSERT_TRUE(waitFor(run(), "Deploy?"));
  // The answer on the question's line, the tool's output below it.
  EXPECT_TRUE(screen(run()).contains("Project name? shop\nCreating project shop")) << screen(run()).toStdString();
  EXPECT_EQ(titleText(), "Publish to Brevix Cloud");
  const std::vector<TextRun> runs = dialog->descriptionText()->runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1], (TextRun{"brevix cloud launch", true}));
  EXPECT_EQ(dialog->descriptionText()->text(),
            "This runs brevix cloud launch for your project. The first time, it sets up a Brevix Cloud project; "
            "after that, it deploys your latest code. Answer its questions in the terminal below.");
  EXPECT_EQ(dialog->banner(), nullptr);
  EXPECT_EQ(actions(), QStringList{"Cancel"});
  InteractiveTerminalView *view = dialog->terminalView();
  EXPECT_EQ(view->height(), 380);
  EXPECT_FALSE(view->readOnly());
  EXPECT_TRUE(terminalFocused()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " active " << (QApplication::activeWindow() != nullptr);
  // The model took the view's grid.
  EXPECT_EQ(run()->terminal()->columns(), InteractiveTerminalView::gridFor(view->size()).width());
  // The frame: the theme's border colour on the view's left edge.
  {
    const QImage image = kest::test::renderWindow(*window, 1);
    const QPoint edge = view->mapTo(window.get(), QPoint(0, view->height() / 2));
    const kest::Color border = lightColorScheme()->border();
    const QColor got = image.pixelColor(edge);
    const kest::Color expected =
        kest::Color::lerp(lightColorScheme()->background(), border.withAlpha(255), border.opacity());
    EXPECT_NEAR(got.red(), expected.red(), 3);
    EXPECT_NEAR(got.green(), expected.green(), 3);
    EXPECT_NEAR(got.blue(), expected.blue(), 3);
  }
  shoot("running");

  // Escape asks first; the barrier does not close the dialog.
  key(Qt::Key_Escape);
  ASSERT_EQ(confirmations().size(), 1);
  // Both are studio dialogs: their bodies are the standard body.
  EXPECT_NE(confirmations()[0]->findChild<DialogBody *>(), nullptr);
  EXPECT_NE(dialog->findChild<DialogBody *>(), nullptr);
  EXPECT_TRUE(dialog->confirming());
  EXPECT_FALSE(answer.settled());
  shoot("confirmation");
  // No second confirmation while one is open.
  QTest::keyClick(find("Cancel"), Qt::Key_Return);
  settle();
  EXPECT_EQ(confirmations().size(), 1);

  press(find("Keep going"));
  EXPECT_TRUE(confirmations().isEmpty());
  EXPECT_FALSE(dialog->confirming());
  EXPECT_TRUE(terminalFocused());
  EXPECT_EQ(run()->phase(), CloudPublishPhase::running);

  // A tap outside the confirmation is Keep going too.
  key(Qt::Key_Escape);
  ASSERT_EQ(confirmations().size(), 1);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(4, 4));
  settle();
  EXPECT_TRUE(confirmations().isEmpty());
  EXPECT_TRUE(terminalFocused());
  EXPECT_FALSE(answer.settled());

  // Stop: stopping at once, then cancelled.
  press(find("Cancel"));
  ASSERT_EQ(confirmations().size(), 1);
  press(find("Stop"));
  EXPECT_EQ(run()->phase(), CloudPublishPhase::cancelling);
  EXPECT_EQ(actions(), QStringList{"Stopping…"});
  EXPECT_FALSE(find("Stopping…")->props().enabled);
  EXPECT_NE(find("Stopping…")->findChild<kest::KestSpinner *>(), nullptr);
  shoot("stopping");
  // Both themes' shots showed it stopping: the phase only goes forward.
  EXPECT_EQ(run()->phase(), CloudPublishPhase::cancelling);
  EXPECT_EQ(actions(), QStringList{"Stopping…"});
  QCoro::Task<void> killing = run()->stop();
  ASSERT_TRUE(waitPhase(run(), CloudPublishPhase::cancelled));
  test::awaitTask(std::move(killing));
  settle();
  EXPECT_EQ(titleText(), "Publish to Brevix Cloud");
  EXPECT_EQ(dialog->descriptionText()->text(), "Publishing was cancelled.");
  EXPECT_EQ(bannerTitle(), "Publishing cancelled");
  EXPECT_EQ(qobject_cast<kest::KestAlert *>(dialog->banner())->props().variant, kest::KestAlertVariant::primary);
  EXPECT_EQ(actions(), (QStringList{"Close", "Try again"}));
  EXPECT_TRUE(dialog->terminalView()->readOnly());
  shoot("cancelled");

  // Try again: a new terminal with only the prompt line, running, focused.
  const TerminalModel *before = run()->terminal();
  press(find("Try again"));
  EXPECT_EQ(run()->phase(), CloudPublishPhase::running);
  ASSERT_NE(dialog->terminalView(), nullptr);
  EXPECT_EQ(dialog->terminalView()->terminal(), run()->terminal());
  EXPECT_NE(run()->terminal(), before);
  EXPECT_TRUE(screen(run()).startsWith("$ brevix cloud launch"));
  EXPECT_FALSE(screen(run()).contains("Creating project"));
  EXPECT_EQ(actions(), QStringList{"Cancel"});
  EXPECT_EQ(dialog->banner(), nullptr);
  EXPECT_TRUE(terminalFocused());
  EXPECT_FALSE(dialog->terminalView()->readOnly());
  // Typed keys reach the tool.
  ASSERT_TRUE(waitFor(run(), "Project name?"));
  QTest::keyClicks(dialog->terminalView(), "shop");
  QTest::keyClick(dialog->terminalView(), Qt::Key_Return);
  ASSERT_TRUE(waitFor(run(), "Creating project shop"));
}

TEST_F(PublishDialogTest, FailuresShowTheirTextOrTheExitCode) {
  // Before the tool runs: no project.
  openDialog();
  ASSERT_TRUE(waitPhase(run(), CloudPublishPhase::failed));
  settle();
  EXPECT_EQ(titleText(), "Publish to Brevix Cloud");
  EXPECT_EQ(dialog->descriptionText()->text(), "Publishing did not finish.");
  EXPECT_EQ(bannerTitle(), "Publishing failed");
  auto *alert = qobject_cast<kest::KestAlert *>(dialog->banner());
  EXPECT_EQ(alert->props().variant, kest::KestAlertVariant::destructive);
  EXPECT_EQ(alert->props().description, "Open a project first.");
  EXPECT_EQ(screen(run()), "$ brevix cloud launch");
  EXPECT_EQ(actions(), (QStringList{"Close", "Try again"}));
  // The destructive alert is drawn in the scheme's destructive colour.
  {
    const QImage image = kest::test::renderWindow(*window, 1);
    const QColor destructive = kest::toQColor(lightColorScheme()->destructive());
    int matching = 0;
    const QRect area(alert->mapTo(window.get(), QPoint()), alert->size());
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        matching += image.pixelColor(x, y) == destructive;
    EXPECT_GT(matching, 20);
  }
  shoot("failed-before-start");
  press(find("Close"));
  EXPECT_TRUE(answer.settled());

  // A non-zero exit.
  open();
  behave(".exit", "3");
  openDialog();
  ASSERT_TRUE(waitFor(run(), "Project name?"));
  QTest::keyClicks(dialog->terminalView(), "shop\r");
  ASSERT_TRUE(waitFor(run(), "Deploy?"));
  QTest::keyClicks(dialog->terminalView(), "yes\r");
  ASSERT_TRUE(waitPhase(run(), CloudPublishPhase::failed));
  settle();
  EXPECT_EQ(qobject_cast<kest::KestAlert *>(dialog->banner())->props().description,
            "brevix cloud launch stopped with exit code 3. The output below says why.");
  EXPECT_TRUE(dialog->terminalView()->readOnly());
  EXPECT_TRUE(screen(run()).contains("Error: the build failed"));
  // The command is set in the mono face: the line's ink is as long as the
  // command in mono and the rest in the sans face, not as the whole in sans.
  {
    auto *alert = qobject_cast<kest::KestAlert *>(dialog->banner());
    auto *text = qobject_cast<MonoRunsText *>(alert->descriptionWidget());
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(alert->descriptionText()->isVisible());
    const kest::TextStyle style = kest::KestDefaultTextStyle::of(text);
    kest::TextStyle monoStyle = style;
    monoStyle.fontFamily = kMonoFont;
    monoStyle.fontFamilyFallback.reset();
    const QFontMetricsF sans(kest::toQFont(style)), mono(kest::toQFont(monoStyle));
    const QString rest = " stopped with exit code 3. The output below says why.";
    const double mixed = mono.horizontalAdvance("brevix cloud launch") + sans.horizontalAdvance(rest);
    const double plain = sans.horizontalAdvance("brevix cloud launch" + rest);
    ASSERT_GT(std::abs(mixed - plain), 10);
    const QImage image = kest::test::renderWindow(*window, 2);
    const QRect area(text->mapTo(window.get(), QPoint()), text->size());
    const QColor ground = image.pixelColor(area.topLeft() * 2 - QPoint(0, 1));
    int right = -1;
    for (int y = area.top() * 2; y < (area.bottom() + 1) * 2; ++y)
      for (int x = area.left() * 2; x < (area.right() + 1) * 2; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                std::abs(c.blue() - ground.blue()) > 120)
          right = std::max(right, x);
      }
    const double inked = (right + 1) / 2.0 - area.left();
    EXPECT_NEAR(inked, mixed, 3) << "sans alone would be " << plain;
  }
  shoot("failed-exit-code");

  // Try again, clicked: the new terminal holds the whole prompt line, and
  // the model took the grid of the view in the old one's place. In the
  // studio the route grabs the window for its backdrop as the new view is
  // made, before the layout places it; so does the test.
  const int columns = run()->terminal()->columns();
  const QMetaObject::Connection grabbing =
      QObject::connect(run(), &CloudPublishRun::changed, window.get(), [this] { window->grab(); });
  press(find("Try again"));
  QObject::disconnect(grabbing);
  ASSERT_TRUE(waitFor(run(), "Project name?"));
  EXPECT_TRUE(screen(run()).startsWith("$ brevix cloud launch\n")) << screen(run()).toStdString();
  EXPECT_EQ(run()->terminal()->columns(), columns);
  test::awaitTask(run()->stop());
  settle();
  // Escape closes a dialog whose run ended.
  key(Qt::Key_Escape);
  EXPECT_TRUE(answer.settled());
}

// The rows, in logical pixels, of the inked part of `area` (logical) of a
// shot: pixels far from the colour at its top-left corner.
std::pair<double, double> inkRows(const QImage &image, QRectF area) {
  const double ratio = image.devicePixelRatio();
  const QRect pixels(QPoint(int(area.left() * ratio), int(area.top() * ratio)),
                     QPoint(int(area.right() * ratio), int(area.bottom() * ratio)));
  const QColor ground = image.pixelColor(pixels.topLeft());
  int top = pixels.bottom() + 1, bottom = pixels.top() - 1;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y)
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
              std::abs(c.blue() - ground.blue()) > 150) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  return {top / ratio, (bottom + 1) / ratio};
}

TEST_F(PublishDialogTest, TheDonePanelWithAndWithoutLinks) {
  // A stand-in for the desktop's opener records the address.
  const QString bin = dir.filePath("opener");
  ASSERT_TRUE(test::writeScript(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" +
                                                       dir.filePath("opened").toUtf8() + "'\n"));
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", bin.toUtf8() + ":" + path);
  auto restore = qScopeGuard([&] { qputenv("PATH", path); });

  open();
  for (bool withLinks : {false, true}) {
    SCOPED_TRACE(withLinks);
    QFile::remove(serverDir() + "/bcloud.yaml");
    QFile::remove(serverDir() + "/.bcloud");
    if (withLinks)
      behave(".bcloud", "project:\n  projectId: shop-1\n");
    openDialog();
    ASSERT_TRUE(waitFor(run(), "Project name?"));
    QTest::keyClicks(dialog->terminalView(), "a\r");
    ASSERT_TRUE(waitFor(run(), "Deploy?"));
    QTest::keyClicks(dialog->terminalView(), "b\r");
    ASSERT_TRUE(waitPhase(run(), CloudPublishPhase::succeeded));
    settle();
    EXPECT_EQ(titleText(), "Published to Brevix Cloud");
    EXPECT_EQ(dialog->descriptionText()->text(), "Your project is deployed and running on Brevix Cloud.");
    EXPECT_EQ(dialog->terminalView(), nullptr);
    ASSERT_NE(dialog->donePanel(), nullptr);
    auto *heading = dialog->donePanel()->findChild<kest::KestText *>("heading");
    EXPECT_EQ(heading->props().text, withLinks ? "Done — shop-1" : "Done");
    EXPECT_EQ(actions(), QStringList{"Done"});
    // The success icon in the scheme's "success" colour.
    auto *done = dialog->donePanel()->findChild<kest::KestIcon *>("doneIcon");
    EXPECT_EQ(done->look().color, successColor(*lightColorScheme()));
    EXPECT_EQ(done->look().icon.codePoint, kDoneIcon);
    // The heading in the foreground colour, and the icon's middle on the
    // middle of its capitals (its "D").
    shoot(withLinks ? "succeeded-links" : "succeeded", [&](kest::ThemeMode mode, const QImage &image) {
      const auto &scheme = mode == kest::ThemeMode::dark ? darkColorScheme() : lightColorScheme();
      const char *where = mode == kest::ThemeMode::dark ? "dark" : "light";
      EXPECT_EQ(heading->resolvedStyle().color, scheme->foreground()) << where;
      const QPointF at = heading->mapTo(window.get(), QPoint(0, 0));
      const auto capital = inkRows(image, QRectF(at - QPointF(1, 0), QSizeF(12, heading->height())));
      const QRect icon(done->mapTo(window.get(), QPoint(0, 0)) - QPoint(1, 1), done->size() + QSize(2, 2));
      const auto mark = inkRows(image, icon.toRectF());
      EXPECT_NEAR((mark.first + mark.second) / 2, (capital.first + capital.second) / 2, 1.0)
          << where << ": icon rows " << mark.first << ".." << mark.second << ", capital rows " << capital.first
          << ".." << capital.second;
    });
    if (withLinks) {
      for (const char *name : {"Web", "API", "Insights"})
        EXPECT_NE(find(name), nullptr) << name;
      press(find("Web"));
      // The opener writes the file and then its text: wait for the text.
      const QByteArray address = "https://shop-1." + cloudDomain().toUtf8();
      EXPECT_TRUE(waitUntil([&] { return test::readFile(dir.filePath("opened")) == address; }))
          << "the opener was not given " << address.constData() << "; it recorded \""
          << test::readFile(dir.filePath("opened")).constData() << "\"";
    } else {
      EXPECT_EQ(find("Web"), nullptr);
    }
    press(find("Done"));
    EXPECT_TRUE(answer.settled());
    settle();
  }
}

TEST_F(PublishDialogTest, TheButtonInBothLayoutsOpensTheDialog) {
  open();
  auto *regular = new PublishToCloudButton(controller.get(), false, home);
  auto *compact = new PublishToCloudButton(controller.get(), true, home);
  regular->setGeometry(QRect(QPoint(16, 16), regular->sizeHint()));
  compact->setGeometry(QRect(QPoint(16 + regular->width() + 12, 16), compact->sizeHint()));
  regular->show();
  compact->show();
  settle();
  EXPECT_EQ(regular->button()->box().height(), 34);
  EXPECT_EQ(compact->button()->box().size(), QSize(34, 34));
  EXPECT_NE(compact->findChild<kest::KestTooltip *>(), nullptr);
  QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(compact->button());
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->role(), QAccessible::Button);
  EXPECT_EQ(a11y->text(QAccessible::Name), "Publish to Cloud");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(regular->button())->text(QAccessible::Name), "Publish to Cloud");
  shoot("buttons");

  press(compact->button());
  dialog = current();
  ASSERT_NE(dialog, nullptr);
  CloudPublishRun *first = dialog->run();
  EXPECT_EQ(first, controller->run());
  ASSERT_TRUE(waitFor(first, "Project name?"));
  test::awaitTask(first->stop());
  settle();
  press(find("Close"));
  // A finished run gives way to a new one on the next press.
  press(regular->button());
  dialog = current();
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(dialog->run(), first);
  EXPECT_EQ(dialog->run()->phase(), CloudPublishPhase::running);
}

} // namespace
} // namespace tarnwick
