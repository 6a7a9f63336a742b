// Whole-window shots of the shell and the toolbar in the studio's themes,
// with probes of the divider, the log header, the badge and the error icon.

#include "app/ui/full_restart_button.h"
#include "app/ui/hot_restart_button.h"
#include "app/ui/left_pane.h"
#include "app/ui/preview/phone_viewport.h"
#include "app/ui/preview/preview_header_bars.h"
#include "app/ui/preview/preview_pane.h"
#include "app/ui/preview/preview_status_overlay.h"
#include "app/ui/server_log/server_log_view.h"
#include "app/ui/studio_shell.h"
#include "app/ui/studio_toolbar.h"
#include "app/widgets/icon_segmented_control.h"
#include "core/async/async.h"
#include "tests/app/ui/shell/shell_scene.h"
#include "kest/src/components/button.h"
#include "kest/src/utils/kest_widget.h"
#include "tests/kest/src/components/probes.h"

#include <QJsonArray>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

// Whether a pixel of `area` (logical, at ratio 2) is within `tolerance` of
// `colour` in every channel.
bool anyPixelNear(const QImage &image, QRectF area, QColor colour, int tolerance = 40) {
  const QRect pixels = QRectF(area.topLeft() * 2, area.size() * 2).toAlignedRect() & image.rect();
  for (int y = pixels.top(); y <= pixels.bottom(); ++y)
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance)
        return true;
    }
  return false;
}

// The largest change of any channel between neighbouring rows of column `x`
// from `y0` to `y1`.
int largestStep(const QImage &image, int x, int y0, int y1) {
  int largest = 0;
  for (int y = y0; y < y1; ++y) {
    const QColor a = image.pixelColor(x, y), b = image.pixelColor(x, y + 1);
    largest = std::max({largest, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                        std::abs(a.blue() - b.blue())});
  }
  return largest;
}

QColor qcolor(kest::Color c) { return QColor::fromRgba(c.value()); }

// `top` painted over the opaque `below` (the dark scheme's lines are
// translucent).
QColor over(QColor top, QColor below) {
  const double a = top.alphaF();
  auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
  return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// Whether a shown kit text under `root` reads `text`.
bool showsText(const QWidget *root, const QString &text) {
  const QList<kest::KestText *> texts = root->findChildren<kest::KestText *>();
  return std::any_of(texts.begin(), texts.end(),
                     [&](const kest::KestText *t) { return t->isVisibleTo(root) && t->props().text == text; });
}

class StudioShellShotsTest : public ::testing::Test {
protected:
  void scene(const QJsonObject &scenario = {}) {
    s.reset();
    s = std::make_unique<ShellScene>(scenario, false);
    s->makeToolchain();
    s->makeEditors();
    agent = std::make_unique<AgentController>([this] { return s->session.projectPath(); }, s->toolchains, *s->store);
    theme = std::make_unique<ThemeController>([store = s->store] { return store; });
  }
  StudioShellControllers controllers() {
    return {s->toolchain.get(), &s->session,   s->controller.get(), agent.get(),  s->editors.get(),
            &s->cloud,          theme.get(), &s->previewMode,      &s->logView};
  }
  // The screen is made once the page is in the themed root, as the studio
  // makes its screens (the status indicator restructures when it first
  // meets a theme, which a subtree refresh must not see).
  struct Page : kest::KestWidget {
    std::function<QWidget *(QWidget *)> make;
    QWidget *screen = nullptr;
    void showEvent(QShowEvent *event) override {
      KestWidget::showEvent(event);
      if (!screen) {
        screen = make(this);
        screen->setGeometry(rect());
        screen->show();
      }
    }
    void resizeEvent(QResizeEvent *event) override {
      KestWidget::resizeEvent(event);
      if (screen)
        screen->setGeometry(rect());
    }
  };
  // `prepare`, when given, gets the shown screen before the shot; `check`
  // runs in each theme just before the shot: what the shot's name claims.
  kest::test::Shots shots(const QString &name, QSize size, std::function<QWidget *(QWidget *)> make,
                          std::function<void(QWidget *page)> check = {}, std::function<void(QWidget *)> prepare = {}) {
    return studioShots(
        name, size,
        [check, prepare](QWidget *page) {
          kest::test::ManualClock::flush();
          // At rest: Qt gives the focus to the first focusable widget of a
          // shown window, which would ring the back button.
          if (QWidget *focus = page->window()->focusWidget())
            focus->clearFocus();
          kest::test::ManualClock::flush();
          if (prepare) {
            prepare(static_cast<Page *>(page)->screen);
            kest::test::ManualClock::flush();
          }
          if (check)
            check(page);
        },
        [make]() -> QWidget * {
          auto *page = new Page;
          page->make = make;
          return page;
        });
  }
  // The shell with the studio's own preview pane, which shows its status
  // while no page is loaded.
  kest::test::Shots shellShots(const QString &name, QSize size, std::function<void(QWidget *page)> check) {
    PreviewPaneFactory pane;
    pane.make = [](BrevixProcessController *process, preview::PreviewModeController *mode) -> QWidget * {
      return new tarnwick::PreviewPane(*process, *mode, true);
    };
    return shots(
        name, size, [this, pane](QWidget *page) -> QWidget * { return new StudioShell(controllers(), pane, page); },
        check);
  }
  // The toolbar alone, `width` wide, showing the server status `status`.
  kest::test::Shots toolbarShots(const QString &name, int width, const QString &status,
                                 std::function<void(QWidget *)> prepare = {}) {
    return shots(
        name, QSize(width, StudioToolbar::kHeight),
        [this](QWidget *page) -> QWidget * {
          return new StudioToolbar(s->controller->status(), s->toolchain.get(), s->controller.get(),
                                   s->controller.get(), s->controller.get(), s->editors.get(), &s->cloud,
                                   {.showServerLog = [] {}}, page);
        },
        [status](QWidget *page) {
          EXPECT_TRUE(showsText(page, status)) << status.toStdString();
          // "View Logs", where shown, is always an enabled action.
          for (const auto *button : page->findChildren<kest::KestButton *>(QStringLiteral("View Logs")))
            EXPECT_TRUE(button->props().enabled);
          // The recovery actions sit on the centre line of the 34-pixel
          // buttons beside them.
          const auto *toolbar = page->findChild<StudioToolbar *>();
          ASSERT_TRUE(toolbar);
          const auto centreY = [page](QWidget *w) {
            return QRectF(w->mapTo(page, QPoint()), QSizeF(w->size())).center().y();
          };
          const double line = centreY(toolbar->fullRestartButton());
          for (const QString label : {"View Logs", "Try Again", "Reset Database"})
            for (auto *button : page->findChildren<kest::KestButton *>(label))
              if (button->isVisible()) {
                EXPECT_NEAR(centreY(button), line, 0.5) << label.toStdString();
              }
        },
        std::move(prepare));
  }
  void TearDown() override {
    agent.reset();
    theme.reset();
    s.reset();
  }

  std::unique_ptr<ShellScene> s;
  std::unique_ptr<AgentController> agent;
  std::unique_ptr<ThemeController> theme;
};

TEST_F(StudioShellShotsTest, WorkspaceAndCompact) {
  // The app launching, its tab open on what the launch prints so far (the
  // server tab names the fixture's own folders).
  scene({{"snapshot",
          QJsonObject{{"flutterApps", QJsonArray{QJsonObject{{"id", "web"}, {"name", "Shop"}}}},
                      {"flutterLines",
                       QJsonObject{{"web", QJsonArray{"Launching lib/main.dart on Web Server in debug mode...",
                                                      "Compiling lib/main.dart for the Web...",
                                                      "Waiting for connection from debug service on Web Server..."}}}}}}});
  ASSERT_TRUE(s->run());
  ASSERT_TRUE(waitUntil([&] { return !s->editors->editors().empty() && !s->controller->log()->apps().empty(); }));
  s->logView.show(AppLogSource{"web"});
  // The toolbar and the pane's overlay tell the one state, each in its
  // words.
  auto launching = [](QWidget *page) {
    auto *pane = page->findChild<tarnwick::PreviewPane *>();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisibleTo(page));
    EXPECT_TRUE(pane->overlay()->overlayVisible());
    EXPECT_EQ(pane->overlay()->title(), "Loading the app");
  };
  const kest::test::Shots shots = shellShots("workspace", QSize(1200, 720), [&](QWidget *page) {
    launching(page);
    EXPECT_TRUE(showsText(page, "Launching Shop"));
    // The toolbar and the preview header end at one right edge.
    const auto rightOf = [page](QWidget *w) {
      const QRect box = kest::KestWidget::boxGeometry(w); // without what it paints beyond
      return w->parentWidget()->mapTo(page, box.topRight()).x();
    };
    auto *toolbar = page->findChild<StudioToolbar *>();
    auto *header = page->findChild<PreviewHeaderBar *>();
    ASSERT_TRUE(toolbar && header);
    EXPECT_EQ(rightOf(toolbar->fullRestartButton()), rightOf(header->minimizeButton()));
  });
  const double left = workspaceLeftWidth(1200, StudioShell::kStartFraction, true, serverLogMinWidth());
  for (const auto &[brightness, scheme] :
       {std::pair{kest::Brightness::light, lightColorScheme()}, std::pair{kest::Brightness::dark, darkColorScheme()}}) {
    const QImage &image = shots.at(brightness, 2);
    const QColor border = qcolor(scheme->border());
    // The divider: the column of left − 0.5 (device pixels 2·left − 1 and
    // 2·left), over the log's header on one side and the preview's on the
    // other (below them the preview's background is grained).
    const int x = int(std::lround((left - 0.5) * 2));
    const int y = int(2 * (StudioToolbar::kHeight + 20));
    EXPECT_TRUE(near(image.pixelColor(x, y), over(border, image.pixelColor(x - 3, y))));
    EXPECT_TRUE(near(image.pixelColor(x + 1, y), over(border, image.pixelColor(x + 4, y))));
    EXPECT_NE(image.pixelColor(x - 3, y), image.pixelColor(x, y));
    // The log header: muted, 40 high, over the pane border.
    const double top = StudioToolbar::kHeight;
    const int hx = int(2 * (left - 12));
    const QColor muted = image.pixelColor(hx, int(2 * (top + 20)));
    EXPECT_TRUE(near(muted, over(qcolor(scheme->muted()), qcolor(scheme->background()))));
    EXPECT_TRUE(near(image.pixelColor(hx, int(2 * (top + 39.5))), over(border, muted)));
    EXPECT_FALSE(near(image.pixelColor(hx, int(2 * (top + 41))), muted));
  }

  s->previewMode.minimize();
  QRectF phone;
  const kest::test::Shots compact = shellShots("compact", QSize(420, 720), [&](QWidget *page) {
    launching(page);
    EXPECT_EQ(page->findChild<StudioShell *>()->layout(), StudioShell::Layout::compact);
    auto *viewport = page->findChild<tarnwick::PhonePreviewViewport *>();
    ASSERT_NE(viewport, nullptr);
    phone = viewport->frameRect().translated(viewport->mapTo(page->window(), QPoint()));
  });
  // The phone's shadow reaches past its box and fades out above and below
  // it (beside the control bar, which is narrower): no row steps from
  // shadow to background.
  for (const kest::test::Shot &shot : compact.shots) {
    SCOPED_TRACE(shot.path.toStdString());
    const double r = shot.devicePixelRatio;
    const int x = int((phone.left() + 16) * r);
    EXPECT_LE(largestStep(shot.image, x, 0, int((phone.top() - 2) * r)), 6);
    EXPECT_LE(largestStep(shot.image, x, int((phone.bottom() + 2) * r), shot.image.height() - 1), 6);
    if (shot.brightness == kest::Brightness::light) {
      // Below the phone the shadow shows on the light surround.
      const QColor below = shot.image.pixelColor(x, int((phone.bottom() + 4) * r));
      EXPECT_LT(below.lightness(), shot.image.pixelColor(x, shot.image.height() - 1).lightness() - 12);
    }
  }
}

TEST_F(StudioShellShotsTest, ToolbarWideNarrowAndTheBadge) {
  scene();
  s->machine.actions = {{ToolId::flutter, ToolAction::install}, {ToolId::brevixCli, ToolAction::install}};
  s->makeToolchain();
  ASSERT_TRUE(s->run());
  ASSERT_TRUE(waitUntil([&] { return !s->editors->editors().empty(); }));
  const QString status = s->controller->serverStatus().title;
  // The boxes of the status text and of the publish button's label.
  QRectF statusText, publishLabel;
  const kest::test::Shots wide = toolbarShots("toolbar-wide", 1200, status, [&](QWidget *page) {
    for (const kest::KestText *text : page->findChildren<kest::KestText *>()) {
      const QRectF box(text->mapTo(page->window(), QPoint()), QSizeF(text->size()));
      if (text->props().text == status)
        statusText = box;
      else if (text->props().text == "Publish to Cloud")
        publishLabel = box;
    }
  });
  // One baseline for the status and the buttons' labels: the lowest ink of
  // their first letters ("Laun", "Pub": no descenders) is one row.
  ASSERT_FALSE(statusText.isEmpty());
  ASSERT_FALSE(publishLabel.isEmpty());
  for (const kest::test::Shot &shot : wide.shots) {
    SCOPED_TRACE(shot.path.toStdString());
    const double ratio = shot.devicePixelRatio;
    const auto lowestInk = [&](const QRectF &text) {
      const QRect pixels = QRectF(text.topLeft() * ratio, QSizeF(24, text.height()) * ratio).toAlignedRect();
      const QColor ground = shot.image.pixelColor(pixels.left(), pixels.top() - 1);
      int lowest = -1;
      for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
          if (std::abs(shot.image.pixelColor(x, y).lightness() - ground.lightness()) > 60)
            lowest = y;
      return lowest;
    };
    ASSERT_GT(lowestInk(statusText), 0);
    EXPECT_NEAR(lowestInk(statusText), lowestInk(publishLabel), ratio > 1 ? 1 : 0)
        << "status at " << statusText.top() << ", label at " << publishLabel.top();
  }
  toolbarShots("toolbar-narrow", 640, status);
  // The badge's text in the destructive colour: somewhere in the tools group.
  for (const auto &[brightness, scheme] :
       {std::pair{kest::Brightness::light, lightColorScheme()}, std::pair{kest::Brightness::dark, darkColorScheme()}})
    EXPECT_TRUE(anyPixelNear(wide.at(brightness, 2), QRectF(500, 8, 420, 32), qcolor(scheme->destructive())));
}

TEST_F(StudioShellShotsTest, StatusBarStates) {
  // Starting: the runner never opens its socket, so after the packages the
  // spinner stays on starting Brevix.
  scene({{"socket", "none"}});
  awaitTask(s->session.openPath(s->project()));
  ASSERT_TRUE(waitUntil([&] { return s->controller->serverStatus().title == "Starting Brevix"; }))
      << s->controller->serverStatus().title.toStdString();
  toolbarShots("status-starting", 900, "Starting Brevix");
  s.reset();

  // Running: the app's page is live in the preview.
  scene({{"snapshot", QJsonObject{{"flutterApps", QJsonArray{QJsonObject{{"id", "web"}, {"name", "Web"}}}},
                                   {"runningFlutterApps", QJsonArray{"web"}},
                                   {"flutterAppUrls", QJsonObject{{"web", "http://127.0.0.1:9/"}}}}}});
  ASSERT_TRUE(s->run());
  ASSERT_TRUE(waitUntil([&] { return s->controller->previewReady(); }));
  s->controller->markPreviewLive();
  ASSERT_EQ(s->controller->serverStatus().kind, ServerStatusKind::running);
  toolbarShots("status-running", 900, "Running");
  s.reset();

  scene();
  writeFile(s->tools.path("brevix-exit"), "1");
  awaitTask(s->session.openPath(s->project()));
  ASSERT_TRUE(waitUntil([&] { return s->controller->failure().has_value() && !s->controller->isTransitioning(); }));
  toolbarShots("status-stopped", 900, s->controller->serverStatus().title);
  const QString data = s->serverDir() + "/.brevix/db/pgdata";
  QDir().mkpath(data);
  writeFile(data + "/PG_VERSION", QByteArray("16\0\n", 4));
  detach(s->controller->restart(), "test");
  ASSERT_TRUE(waitUntil([&] { return s->controller->databaseIsDamaged() && !s->controller->isTransitioning(); }));
  toolbarShots("status-damaged-database", 900, "Database error");
  toolbarShots("status-damaged-database-narrow", 560, "Database error");
}

TEST_F(StudioShellShotsTest, HotRestartErrorIconIsDestructive) {
  scene({{"methods", QJsonObject{{"hotRestart", QJsonArray{QJsonObject{
                                                    {"error", QJsonObject{{"code", -32000}, {"message", "Broken"}}}}}}}}});
  ASSERT_TRUE(s->run());
  awaitTask(s->controller->hotRestart());
  ASSERT_EQ(s->controller->failedAction(), RunnerAction::hotRestart);
  const kest::test::Shots shots = toolbarShots("toolbar-hot-restart-failed", 900, s->controller->serverStatus().title);
  // The hot-restart button sits 8 + 34 + 8 + 34 from the right edge.
  for (const auto &[brightness, scheme] :
       {std::pair{kest::Brightness::light, lightColorScheme()}, std::pair{kest::Brightness::dark, darkColorScheme()}})
    EXPECT_TRUE(anyPixelNear(shots.at(brightness, 2), QRectF(900 - 8 - 34 - 8 - 34 + 9, 16, 16, 16),
                             qcolor(scheme->destructive()), 30));
}

TEST_F(StudioShellShotsTest, TheCloseButtonsFocusRingIsWhole) {
  scene();
  QRect box;
  int reach = 0;
  const kest::test::Shots shots = toolbarShots("toolbar-close-focused", 900, s->controller->serverStatus().title, [&](QWidget *toolbar) {
    kest::KestIconButton *close = static_cast<StudioToolbar *>(toolbar)->closeButton();
    close->setFocus(Qt::TabFocusReason);
    const QRect local = kest::KestWidget::boxGeometry(close);
    box = QRect(close->parentWidget()->mapTo(close->window(), local.topLeft()), local.size());
    const QMarginsF overflow = close->paintOverflow();
    reach = int(std::ceil(std::max(overflow.left(), overflow.right())));
  });
  ASSERT_GT(reach, 0);
  for (const kest::test::Shot &shot : shots.shots) {
    const auto scheme = shot.brightness == kest::Brightness::light ? lightColorScheme() : darkColorScheme();
    EXPECT_TRUE(kest::test::ringWholeBeside(shot.image, box, shot.devicePixelRatio, reach, qcolor(scheme->background())))
        << shot.path.toStdString();
  }
}

} // namespace

