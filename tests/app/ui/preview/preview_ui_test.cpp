#include "app/ui/preview/compact_control_bar.h"
#include "app/ui/preview/compact_window_handles.h"
#include "app/ui/preview/phone_viewport.h"
#include "app/ui/preview/preview_hero_gradient.h"
#include "app/ui/preview/preview_status_overlay.h"
#include "app/ui/preview/preview_surface_sync.h"
#include "kest/src/components/progress.h"

#include "app/preview/preview_device.h"
#include "app/ui/server_log/server_status_indicator.h"
#include "app/theme/app_theme.h"
#include "app/widgets/icon_segmented_control.h"
#include "engine/texture_registry.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/support/screenshot.h"
#include "tests/app/ui/preview/sweep_shot.h"
#include "core/async/async.h"
#include "tests/support/await_task.h"
#include "tests/webview/support/recording_webview_plugin.h"
#include "webview/webview.h"
#include "webview/webview_bridge.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace tarnwick {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodReply;
using preview::PreviewViewMode;
using test::awaitTask;
using test::waitUntil;

// The recording plug-in end; its one browser renders into a plain widget.
// Each "setSize" notes its size and the turn it arrived in.
class SurfaceSyncTest : public ::testing::Test {
protected:
  void SetUp() override {
    surface = new QWidget;
    surface->setAttribute(Qt::WA_DontShowOnScreen);
    plugin.nextBrowserId = 3;
    plugin.textureId = engine::textureRegistry().registerSurface(surface);
    window.resize(500, 900);
  }
  void TearDown() override {
    delete sync.data();
    if (controller)
      awaitTask(controller->dispose());
    controller.reset();
    delete surface.data();
  }
  webview::WebViewController &open() {
    awaitTask(webview::WebviewManager::instance().initialize());
    controller = webview::WebviewManager::instance().createWebView({});
    awaitTask(controller->initialize(QStringLiteral("http://x/"), QSizeF(390, 844), 1.0));
    return *controller;
  }
  PreviewSurfaceSync *mount(std::optional<QSizeF> fixedSize, QRect geometry = QRect(0, 0, 195, 422)) {
    sync = new PreviewSurfaceSync(*controller, fixedSize, &window);
    sync->setGeometry(geometry);
    window.show();
    return sync;
  }
  void settle() { plugin.settle(12); }
  // The sizes pushed, from the `from`th push on, and whether they came on
  // successive turns.
  std::vector<QSizeF> pushedSince(std::size_t from, bool *successive = nullptr) const {
    std::vector<QSizeF> out;
    std::optional<int> lastTurn;
    bool consecutive = true;
    std::size_t index = 0;
    for (const test::RecordedCall &c : plugin.calls()) {
      if (c.call.method != QLatin1String("setSize") || index++ < from)
        continue;
      const auto &args = *c.call.arguments.get<EncodableList>();
      out.emplace_back(*args[2].get<double>(), *args[3].get<double>());
      if (lastTurn && c.turn != *lastTurn + 1)
        consecutive = false;
      lastTurn = c.turn;
    }
    if (successive)
      *successive = consecutive;
    return out;
  }
  std::size_t pushes() const { return plugin.sent(QStringLiteral("setSize")).size(); }

  test::RecordingWebviewPlugin plugin;
  QPointer<QWidget> surface;
  QWidget window;
  std::unique_ptr<webview::WebViewController> controller;
  QPointer<PreviewSurfaceSync> sync;
};

TEST_F(SurfaceSyncTest, PhoneModesPushTheFixedSizeOnSuccessiveTurnsAndANewerBurstWins) {
  open();
  mount(QSizeF(390, 844));
  sync->setLayoutSize(QSizeF(390, 844), 0.5); // as the phone viewport does
  settle();
  bool successive = false;
  // The start pushes three times, whatever the box measures.
  std::vector<QSizeF> pushed = pushedSince(0, &successive);
  ASSERT_GE(pushed.size(), 3u);
  EXPECT_EQ(std::count(pushed.begin(), pushed.end(), QSizeF(390, 844)), long(pushed.size()));
  const std::size_t started = pushes();
  sync->setFixedSurfaceSize(QSizeF(844, 390));
  settle();
  EXPECT_EQ(pushedSince(started, &successive), std::vector<QSizeF>(4, QSizeF(844, 390)));
  EXPECT_TRUE(successive);

  // Turned and turned back within a turn: only the newer burst pushes.
  const std::size_t turned = pushes();
  sync->setFixedSurfaceSize(QSizeF(390, 844));
  sync->setFixedSurfaceSize(QSizeF(844, 390));
  settle();
  EXPECT_EQ(pushedSince(turned), std::vector<QSizeF>(4, QSizeF(844, 390)));
  EXPECT_FALSE(sync->scheduled());

  // The view outlives the element that showed it.
  webview::WebView *view = sync->view();
  delete sync.data();
  EXPECT_EQ(controller->view(), view);
  EXPECT_EQ(view->parentWidget(), nullptr);
}

TEST_F(SurfaceSyncTest, DesktopModeReportsTheBoxOncePerChange) {
  open();
  mount(std::nullopt, QRect(0, 0, 300, 200));
  settle();
  ASSERT_GT(pushes(), 0u);
  EXPECT_EQ(pushedSince(0).back(), QSizeF(300, 200));
  const std::size_t from = pushes();
  sync->resize(320, 200);
  sync->resize(330, 210);
  settle();
  EXPECT_EQ(pushedSince(from), std::vector<QSizeF>{QSizeF(330, 210)});
  const std::size_t still = pushes();
  window.resize(510, 900); // metrics change, same box
  settle();
  EXPECT_EQ(pushes(), still);
}

TEST_F(SurfaceSyncTest, TheBurstForcesItsFirstAndLastPushAndStopsWhenStale) {
  open();
  mount(std::nullopt, QRect(0, 0, 300, 200));
  settle();
  // Unchanged desktop size: only the forced pushes (first and fourth) send.
  std::size_t from = pushes();
  bool done = false;
  detach([](webview::WebViewController &c, QWidget *w, bool &done) -> QCoro::Task<void> {
    QCoro::Task<void> burst = burstSyncPreviewSurface(c, w, [] { return false; }, std::nullopt);
    co_await std::move(burst);
    done = true;
  }(*controller, sync, done), QStringLiteral("burst"));
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(pushedSince(from).size(), 2u);

  // Fixed size: every push sends, until the caller calls it stale.
  from = pushes();
  done = false;
  int asked = 0;
  detach([](webview::WebViewController &c, QWidget *w, int &asked, bool &done) -> QCoro::Task<void> {
    QCoro::Task<void> burst = burstSyncPreviewSurface(c, w, [&asked] { return ++asked > 3; }, QSizeF(844, 390));
    co_await std::move(burst);
    done = true;
  }(*controller, sync, asked, done), QStringLiteral("burst"));
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(pushedSince(from), std::vector<QSizeF>(1, QSizeF(844, 390)));
}

TEST_F(SurfaceSyncTest, AControllerWhoseCreationFailedGetsNothing) {
  plugin.fail(QStringLiteral("create"), QStringLiteral("no browser"));
  awaitTask(webview::WebviewManager::instance().initialize());
  controller = webview::WebviewManager::instance().createWebView({});
  EXPECT_THROW(awaitTask(controller->initialize(QStringLiteral("http://x/"), QSizeF(390, 844), 1.0)),
               engine::PlatformException);
  mount(QSizeF(390, 844));
  settle();
  awaitTask(burstSyncPreviewSurface(*controller, sync, [] { return false; }, QSizeF(390, 844)));
  EXPECT_EQ(pushes(), 0u);
  delete sync.data();
  controller.reset();
}

TEST(PreviewDeviceTest, InitialSurfaceSizes) {
  using preview::previewInitialSurfaceSize;
  EXPECT_EQ(preview::previewPhoneFrameSize(preview::PreviewOrientation::portrait), QSizeF(416, 870));
  EXPECT_EQ(preview::previewPhoneFrameSize(preview::PreviewOrientation::landscape), QSizeF(870, 416));
  EXPECT_EQ(previewInitialSurfaceSize(PreviewViewMode::phoneLandscape, QSizeF(1000, 700)), QSizeF(844, 390));
  EXPECT_EQ(previewInitialSurfaceSize(PreviewViewMode::phonePortrait), QSizeF(390, 844));
  EXPECT_EQ(previewInitialSurfaceSize(PreviewViewMode::desktop), QSizeF(1280, 800));
  EXPECT_EQ(previewInitialSurfaceSize(PreviewViewMode::desktop, QSizeF(0.5, 900)), QSizeF(1280, 800));
  EXPECT_EQ(previewInitialSurfaceSize(PreviewViewMode::desktop, QSizeF(1000, 700)), QSizeF(1000, 700));
}

TEST(PhoneViewportTest, TheFrameIsContainFittedAndThePageKeepsItsLayoutSize) {
  struct Case {
    QSizeF viewport;
    QSize space;
    QMargins margin;
    QRectF frame;
    double scale;
  };
  const std::vector<Case> cases = {
      {{390, 844}, {208, 900}, {}, {0, (900 - 435) / 2.0, 208, 435}, 0.5},
      {{390, 844}, {1000, 902}, {16, 16, 16, 16}, {500 - 208, 16, 416, 870}, 1},
      {{844, 390}, {435, 600}, {}, {0, (600 - 208) / 2.0, 435, 208}, 0.5},
      {{500, 500}, {416, 870}, {}, {0, 0, 416, 870}, 1}, // square: upright
  };
  for (const Case &c : cases) {
    auto *surface = new QWidget; // the viewport's child from now on
    PhonePreviewViewport viewport(c.viewport, surface, c.margin);
    viewport.resize(c.space);
    viewport.show();
    EXPECT_EQ(viewport.frameRect(), c.frame) << c.viewport.width() << " in " << c.space.width();
    EXPECT_DOUBLE_EQ(viewport.displayScale(), c.scale);
    const double inset = 13 * c.scale;
    // The page's widget sits on whole pixels.
    const QRectF screen = c.frame.adjusted(inset, inset, -inset, -inset);
    const QRect placed = surface->geometry();
    EXPECT_NEAR(placed.x(), screen.x(), 0.5);
    EXPECT_NEAR(placed.y(), screen.y(), 0.5);
    EXPECT_NEAR(placed.width(), screen.width(), 0.5);
    EXPECT_NEAR(placed.height(), screen.height(), 0.5);
    EXPECT_EQ(viewport.frame()->chassis().landscape(), c.viewport.width() > c.viewport.height());
  }
}

TEST(PhoneViewportTest, TheChassisRepaintsOnATurnAndATheme) {
  kest::test::KitHost host(buildLightTheme(), QSize(300, 500));
  QWidget surface;
  auto *viewport = new PhonePreviewViewport({390, 844}, &surface, {}, nullptr, &host);
  viewport->resize(300, 500);
  host.show();
  PhoneDeviceFrame *frame = viewport->frame();
  EXPECT_FALSE(frame->chassis().dark());
  const int before = frame->chassisChanges();
  host.theme()->setData(buildDarkTheme());
  EXPECT_TRUE(frame->chassis().dark());
  viewport->setViewportSize({844, 390});
  EXPECT_TRUE(frame->chassis().landscape());
  viewport->setViewportSize({844, 390});
  EXPECT_EQ(frame->chassisChanges(), before + 2);
}

// The layout that places the frame begins its body's layer on a worker,
// with no paint yet; the paint takes it, draws nothing itself, and shows
// the pixels it would have drawn.
TEST(PhoneViewportTest, TheLayoutDrawsTheBodyAheadAndThePaintTakesIt) {
  kest::test::KitHost host(buildLightTheme(), QSize(360, 520));
  QWidget surface;
  auto *viewport = new PhonePreviewViewport({390, 844}, &surface, {}, nullptr, &host);
  PhoneDeviceFrame *frame = viewport->frame();
  host.show();
  EXPECT_FALSE(frame->bodyDrawnAhead()) << "drawn ahead at the size before any layout";
  // A size no other test uses; shown, the layout follows at once.
  viewport->resize(333, 517);
  ASSERT_TRUE(frame->bodyDrawnAhead()) << "the layout began no drawing";
  const QImage ahead = frame->grab().toImage();
  EXPECT_EQ(frame->bodyDrawnInPaint(), 0) << "the paint drew the layer again";
  EXPECT_FALSE(frame->bodyDrawnAhead());

  // Another shade and back: the paint draws the same layer itself.
  host.theme()->setData(buildDarkTheme());
  (void)frame->grab();
  host.theme()->setData(buildLightTheme());
  EXPECT_EQ(frame->grab().toImage(), ahead);
  EXPECT_EQ(frame->bodyDrawnInPaint(), 2);
}

// The chassis's shadows cost more than a frame to blur: the upright
// phone's are ready from the application's first turns, before any frame
// asks for them.
TEST(PhoneViewportTest, TheShadowsAreBlurredFromTheApplicationsStart) {
  EXPECT_TRUE(test::waitUntil([] { return PhoneDeviceFrame::shadowsWarmed(); }, std::chrono::seconds(120)))
      << "no frame was made and the shadows were not blurred";
}

// Stands in for the pane's surface stack: the status overlay over all of it.
class OverlayScreen : public QWidget {
public:
  OverlayScreen(PreviewPhase phase, std::optional<QString> error, bool loading)
      : overlay(new PreviewStatusOverlay(phase, std::move(error), loading, this)) {}
  PreviewStatusOverlay *overlay;

protected:
  void resizeEvent(QResizeEvent *) override { overlay->setGeometry(rect()); }
};

// The phone over the gradient inside a 16-pixel margin, as the pane lays
// it out; `screen` is the page's place.
PhonePreviewViewport *phoneOverGradient(kest::test::KitHost &host, QSizeF viewportSize, QWidget *screen,
                                        bool gradientMoves, QWidget *overlay = nullptr) {
  test::prepareStudioHost(host);
  auto *body = new QWidget;
  (new PreviewHeroGradient(gradientMoves, body, &host))->setGeometry(host.rect());
  auto *viewport = new PhonePreviewViewport(viewportSize, screen, QMargins(16, 16, 16, 16), overlay, body);
  viewport->setGeometry(host.rect());
  body->show();
  return viewport;
}

// The phone over the still gradient as the pane shows it while the app
// loads and after a failure, upright and on its side; the loading bar is
// shot at a frame of its sweep where the sweep shows.
TEST(PhoneViewportShots, TheChassisAroundTheOverlay) {
  kest::test::ManualClock clock;
  const QColor bezel(0x06, 0x06, 0x07);
  PreviewStatusOverlay::art(QStringLiteral("assets/quib-crash.webp")); // decoded before the shots
  test::SweepShot sweep;
  const auto showSweep = [&](kest::test::KitHost &host) { sweep.prepare(host); };
  for (const bool landscape : {false, true}) {
    const QSizeF viewportSize = landscape ? QSizeF(844, 390) : QSizeF(390, 844);
    const QSize hostSize = landscape ? QSize(435 + 32, 208 + 32) : QSize(208 + 32, 435 + 32);
    const auto shots = kest::test::screenshots(
        landscape ? "phone-failed-landscape" : "phone-loading", hostSize,
        [&](kest::test::KitHost &host) {
          auto *screen = landscape ? new OverlayScreen(PreviewPhase::failed,
                                                       QStringLiteral("The reload did not end in time."), false)
                                   : new OverlayScreen(PreviewPhase::connecting, {}, true);
          phoneOverGradient(host, viewportSize, screen, false);
        },
        showSweep, {buildLightTheme(), buildDarkTheme()});
    for (const auto &shot : shots.shots) {
      SCOPED_TRACE(shot.path.toStdString());
      if (!landscape) {
        EXPECT_TRUE(sweep.inked(shot.image)) << "no bar under \"Waking Flutter\"";
      }
      // Frame points at the shots' scale of 0.5, inside the margin.
      const auto at = [&](QPointF framePoint) {
        return kest::test::probe(shot.image, framePoint * 0.5 + QPointF(16, 16));
      };
      const QSizeF frame = landscape ? QSizeF(870, 416) : QSizeF(416, 870);
      EXPECT_EQ(at({20, 20}), bezel); // the screen's corner, outside its rounded edge
      EXPECT_EQ(at({frame.width() / 2, 60}).rgba(), kPreviewPlaceholder);
    }
  }
}

// Where each widget below a root paints, in the root's coordinates.
class PaintLog : public QObject {
public:
  explicit PaintLog(QWidget *root) : _root(root) {
    root->installEventFilter(this);
    for (QWidget *widget : root->findChildren<QWidget *>())
      widget->installEventFilter(this);
  }
  std::map<const QWidget *, QRegion> painted;
  QRegion all() const {
    QRegion region;
    for (const auto &[widget, where] : painted)
      region += where;
    return region;
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint) {
      auto *widget = static_cast<QWidget *>(watched);
      painted[widget] += static_cast<QPaintEvent *>(event)->region().translated(widget->mapTo(_root, QPoint()));
    }
    return false;
  }

private:
  QWidget *_root;
};

// What animates repaints its own area only: the overlay's bar inside the
// phone repaints none of the chassis, the moving gradient nothing of the
// screen, and with nothing moving nothing paints and no animation runs.
TEST(PhoneViewportPaints, OnlyWhatChangesRepaints) {
  struct Case {
    const char *name;
    bool gradientMoves;
    bool loading; // the overlay's bar sweeps; else it shows a failure
  };
  for (const Case &c : {Case{"the bar sweeps", false, true}, Case{"the gradient moves", true, false},
                        Case{"nothing moves", false, false}}) {
    SCOPED_TRACE(c.name);
    kest::test::ManualClock clock;
    kest::test::KitHost host(buildDarkTheme(), QSize(240, 467));
    auto *screen = c.loading ? new OverlayScreen(PreviewPhase::connecting, {}, true)
                             : new OverlayScreen(PreviewPhase::failed, QStringLiteral("It failed."), false);
    PhonePreviewViewport *viewport = phoneOverGradient(host, {390, 844}, screen, c.gradientMoves);
    host.show();
    clock.advance(std::chrono::milliseconds(100));
    PaintLog log(&host);
    clock.advance(std::chrono::milliseconds(200));
    // The moving gradient's pictures come from a worker, each shown on a
    // tick after it arrives.
    auto *gradient = host.findChild<PreviewHeroGradient *>();
    if (c.gradientMoves) {
      ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(std::chrono::milliseconds(16));
        return log.painted.count(gradient) > 0;
      }, std::chrono::seconds(120))) << "no picture of the moving gradient was shown";
    }

    const QRegion shownScreen = (screen->mask() & screen->rect()).translated(screen->mapTo(&host, QPoint()));
    const kest::KestProgress *bar = screen->overlay->progress();
    const QRect barBox(bar->mapTo(&host, QPoint()), bar->size());
    if (c.loading) {
      EXPECT_TRUE(log.painted.count(screen->overlay->progress()->indicator()));
      EXPECT_EQ(log.all() - barBox, QRegion());
      EXPECT_FALSE(log.painted.count(viewport->frame()->screenEdge()));
      EXPECT_FALSE(log.painted.count(viewport->frame()));
      EXPECT_FALSE(log.painted.count(gradient));
    } else if (c.gradientMoves) {
      EXPECT_FALSE(log.all().isEmpty());
      EXPECT_EQ(log.all() & shownScreen, QRegion());
      EXPECT_FALSE(log.painted.count(screen->overlay));
    } else {
      EXPECT_TRUE(log.painted.empty());
      EXPECT_FALSE(clock.isRunning());
    }
  }
}

// A running server, for the bar's dot.
class RunningServer : public ServerStatusView {
public:
  ServerStatus serverStatus() const override {
    return {ServerStatusKind::running, QStringLiteral("Running on port 8080"), std::nullopt, std::nullopt};
  }
  void listen(QObject *, std::function<void()>) override {}
};

// The window channel's far end, recording, and the real mode controller.
class CompactPieces : public ::testing::Test {
protected:
  void SetUp() override {
    host.setMethodCallHandler([this](const MethodCall &call, const MethodReply &reply) {
      calls.push_back(call);
      reply.success();
    });
  }
  std::vector<QString> methods() {
    settle();
    std::vector<QString> out;
    for (const auto &c : calls)
      out.push_back(c.method);
    return out;
  }
  void settle() {
    for (int i = 0; i < 10; ++i)
      QCoreApplication::sendPostedEvents();
  }
  CompactControlBar *compactBar(test::StudioScene &scene, ServerStatusView &server);

  engine::MessengerPair pair;
  engine::MethodChannel host{pair.hostEnd(), QStringLiteral("dev.brevix.tarnwick/window")};
  CompactWindowChannel channel{pair.appEnd()};
  preview::PreviewModeController controller{channel};
  std::vector<MethodCall> calls;
};

TEST_F(CompactPieces, HandlesStartAMoveOrAResizeOnlyOnceDragged) {
  test::StudioScene scene(buildLightTheme(), QSize(416, 870));
  auto *handles = new CompactWindowHandles(controller, &scene.host);
  handles->setGeometry(0, 0, 416, 870);
  scene.start();
  const auto &h = handles->handles();
  EXPECT_EQ(h[0]->geometry(), QRect(26, 0, 416 - 52, 14));
  EXPECT_EQ(h[3]->geometry(), QRect(416 - 14, 26, 14, 870 - 52));
  EXPECT_EQ(h[6]->geometry(), QRect(0, 870 - 26, 26, 26));
  EXPECT_EQ(h[0]->cursor().shape(), Qt::OpenHandCursor);
  EXPECT_EQ(h[4]->cursor().shape(), Qt::SizeFDiagCursor);
  EXPECT_EQ(h[6]->cursor().shape(), Qt::SizeBDiagCursor);
  // Between the handles the page keeps its input.
  EXPECT_FALSE(handles->mask().contains(QPoint(200, 400)));

  scene.pointer->click({200, 7});
  scene.pointer->click({10, 860});
  std::vector<QString> sent = methods();
  std::erase(sent, QStringLiteral("showResizeCursor"));
  EXPECT_TRUE(sent.empty());

  const int far = QApplication::startDragDistance() + 2;
  scene.pointer->press({200, 7});
  scene.pointer->moveTo({200.0 + far, 7});
  scene.pointer->moveTo({200.0 + 2 * far, 7});
  scene.pointer->release({200.0 + 2 * far, 7});
  scene.pointer->press({10, 860});
  scene.pointer->moveTo({10.0 - far, 860.0 + far});
  scene.pointer->release({10.0 - far, 860.0 + far});
  sent = methods();
  std::erase(sent, QStringLiteral("showResizeCursor"));
  EXPECT_EQ(sent, (std::vector<QString>{"startDrag", "startResize"}));
  for (const auto &c : calls)
    if (c.method == QLatin1String("startResize")) {
      EXPECT_EQ(c.arguments, EncodableValue(EncodableMap{{QStringLiteral("corner"), QStringLiteral("bottomLeft")}}));
    }
}

// A bar wired to the mode controller, across the scene.
CompactControlBar *CompactPieces::compactBar(test::StudioScene &scene, ServerStatusView &server) {
  auto *bar = new CompactControlBar(
      &server, controller.viewMode(), controller.previewBrightness(),
      [this](PreviewViewMode mode) { controller.setViewMode(mode); },
      [this](kest::Brightness b) { controller.setPreviewBrightness(b); }, [this] { controller.expand(); },
      &scene.host);
  bar->setGeometry(0, 8, 400, CompactControlBar::kHeight);
  return bar;
}

TEST_F(CompactPieces, TheBarsExpandAndDesktopLeaveTheCompactWindow) {
  test::StudioScene scene(buildLightTheme(), QSize(400, 60));
  RunningServer server;
  CompactControlBar *bar = compactBar(scene, server);
  scene.start();
  EXPECT_EQ(bar->height(), 44);
  // The dot alone, its message in the tooltip; 6 in from the box.
  ASSERT_NE(bar->statusIndicator(), nullptr);
  EXPECT_EQ(bar->statusIndicator()->tooltipText().isEmpty(), false);
  EXPECT_EQ(kest::KestWidget::boxGeometry(bar->statusIndicator()).left(), bar->boxRect().left() + 6);
  ASSERT_EQ(bar->viewModes()->segments().size(), 3u);
  EXPECT_EQ(bar->viewModes()->segments()[1]->tooltipText(), "Phone preview (landscape)");
  EXPECT_FALSE(bar->viewModes()->onMutedSurface());

  controller.minimize();
  ASSERT_TRUE(controller.compactWindow());
  scene.pointer->click(scene.centreOf(bar->brightnesses()->segments()[1]));
  EXPECT_EQ(controller.previewBrightness(), kest::Brightness::dark);
  scene.pointer->click(scene.centreOf(bar->viewModes()->segments()[2]));
  EXPECT_FALSE(controller.compactWindow());
  EXPECT_EQ(methods().back(), "exitCompact");

  controller.setViewMode(PreviewViewMode::phonePortrait);
  ASSERT_TRUE(controller.compactWindow());
  scene.pointer->click(scene.centreOf(bar->expandButton()->segment()));
  EXPECT_FALSE(controller.minimized());
  EXPECT_EQ(methods().back(), "exitCompact");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar->expandButton()->segment())->role(), QAccessible::Button);
}

// In the compact window the bar is the way out by keyboard: its controls
// take the focus by Tab, each named by its tip, and Enter on Expand leaves.
TEST_F(CompactPieces, ByKeyboardTheBarsControlsTakeTheFocusAndExpandLeaves) {
  test::StudioScene scene(buildLightTheme(), QSize(400, 60));
  RunningServer server;
  compactBar(scene, server);
  scene.start();
  scene.clearFocus();
  controller.minimize();
  ASSERT_TRUE(controller.compactWindow());
  QStringList walked;
  for (int i = 0; i < 6; ++i) {
    scene.press(Qt::Key_Tab);
    walked << scene.focusName();
  }
  EXPECT_EQ(walked, QStringList({"Phone preview", "Phone preview (landscape)", "Desktop preview", "App theme: Light",
                                 "App theme: Dark", "Expand preview"}));
  scene.press(Qt::Key_Return);
  EXPECT_FALSE(controller.compactWindow());
  EXPECT_EQ(methods().back(), "exitCompact");
}

TEST(CompactBarShots, Screenshots) {
  const auto shots = kest::test::screenshots(
      "compact-bar", QSize(260, 60),
      [](kest::test::KitHost &host) {
        static RunningServer server;
        test::prepareStudioHost(host);
        auto *bar = new CompactControlBar(&server, PreviewViewMode::phonePortrait, kest::Brightness::light, {}, {},
                                          {}, &host);
        bar->setGeometry(0, 8, 260, CompactControlBar::kHeight);
      },
      {}, {buildLightTheme(), buildDarkTheme()});
  ASSERT_EQ(shots.shots.size(), 4u);
}

// The handles are invisible: shot where the compact window lays them, over
// the phone, they leave every pixel of it as it was.
TEST(CompactHandleShots, OverThePhoneTheyPaintNothing) {
  CompactWindowChannel channel(engine::defaultBinaryMessenger());
  preview::PreviewModeController controller(channel);
  kest::test::ManualClock clock;
  PreviewStatusOverlay::art(QStringLiteral("assets/quib-crash.webp")); // decoded before the shots
  const auto shots = kest::test::screenshots(
      "compact-handles", QSize(208 + 32, 435 + 32),
      [&](kest::test::KitHost &host) {
        auto *screen = new OverlayScreen(PreviewPhase::failed, QStringLiteral("The app stopped responding."), false);
        phoneOverGradient(host, {390, 844}, screen, false, new CompactWindowHandles(controller));
      },
      [&](kest::test::KitHost &host) {
        auto *handles = host.findChild<CompactWindowHandles *>();
        ASSERT_NE(handles, nullptr);
        EXPECT_EQ(QRectF(handles->geometry()), host.findChild<PhonePreviewViewport *>()->frameRect());
        for (const double ratio : {1.0, 2.0}) {
          const QImage with = host.render(ratio);
          handles->hide();
          const QImage without = host.render(ratio);
          handles->show();
          EXPECT_EQ(with, without) << "ratio " << ratio;
        }
      },
      {buildLightTheme(), buildDarkTheme()});
  for (const auto &shot : shots.shots) {
    // The phone shows through: its bezel on the handles' top strip, the
    // placeholder inside.
    EXPECT_EQ(kest::test::probe(shot.image, {16 + 104, 16 + 5}), QColor(0x06, 0x06, 0x07)) << shot.path.toStdString();
    EXPECT_EQ(kest::test::probe(shot.image, {16 + 104, 16 + 30}).rgba(), kPreviewPlaceholder);
  }
}

} // namespace
} // namespace tarnwick
