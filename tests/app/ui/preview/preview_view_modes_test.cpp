// Every change of view mode in every state of the pane: what shows fills
// exactly the box its mode gives, and the overlay's texts show whole. The
// browser's page is a plain pink widget behind the recording plug-in end.
#include "app/theme/app_theme.h"
#include "app/ui/preview/phone_viewport.h"
#include "app/ui/preview/preview_header_bars.h"
#include "app/widgets/icon_segmented_control.h"
#include "kest/src/components/tooltip.h"
#include "engine/texture_registry.h"
#include "kest/src/components/progress.h"
#include "kest/src/utils/text.h"
#include "tests/app/ui/preview/pane_fixture.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/app/ui/preview/sweep_shot.h"
#include "tests/kest/support/screenshot.h"
#include "tests/webview/support/recording_webview_plugin.h"
#include "webview/webview.h"

#include <QApplication>
#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace tarnwick {
namespace {

using preview::PreviewViewMode;
using test::waitUntil;

const QColor kPage(0xe0, 0x45, 0x7b);
const QColor kPlaceholder = QColor::fromRgba(kPreviewPlaceholder);

enum class Shown { portrait, landscape, desktop, compact };
enum class State { loading, live, failed, stopped };

const char *nameOf(Shown s) {
  switch (s) {
  case Shown::portrait:
    return "portrait";
  case Shown::landscape:
    return "landscape";
  case Shown::desktop:
    return "desktop";
  case Shown::compact:
    return "compact";
  }
  return "";
}
const char *nameOf(State s) {
  switch (s) {
  case State::loading:
    return "loading";
  case State::live:
    return "live";
  case State::failed:
    return "failed";
  case State::stopped:
    return "stopped";
  }
  return "";
}

class Page : public QWidget {
protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kPage); }
};

bool near(QColor a, QColor b, int tolerance = 10) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() > 240;
}

std::string describe(QColor c) { return c.name(QColor::HexArgb).toStdString(); }

class PreviewViewModesTest : public PaneFixture {
protected:
  test::RecordingWebviewPlugin plugin;
  QPointer<Page> page = new Page;

  void SetUp() override {
    page->setAttribute(Qt::WA_DontShowOnScreen);
    plugin.textureId = engine::textureRegistry().registerSurface(page);
    PaneFixture::SetUp();
    plugin.answer = [](const engine::MethodCall &call) -> std::optional<engine::EncodableValue> {
      // Main has run at the first probe.
      if (call.method == QLatin1String("evaluateJavascript"))
        return engine::EncodableValue(true);
      return std::nullopt;
    };
  }
  void TearDown() override {
    plugin.release();
    if (pane) {
      EXPECT_TRUE(waitUntil([&] { return !pane->loading(); }, kLong));
    }
    PaneFixture::TearDown();
    delete page.data();
  }

  // Brings the pane into `state` from a fresh one.
  void enter(State state) {
    switch (state) {
    case State::loading:
      plugin.hold(QStringLiteral("create"));
      makePane();
      open();
      ASSERT_TRUE(waitUntil([&] { return plugin.heldCount() == 1; }, kLong));
      break;
    case State::live:
      makePane();
      open();
      ASSERT_TRUE(waitLive());
      break;
    case State::failed:
      serveApp(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("degraded"));
      makePane();
      open();
      ASSERT_TRUE(waitUntil([&] { return pane->overlay()->isError(); }, kLong));
      break;
    case State::stopped:
      makePane();
      open();
      ASSERT_TRUE(waitLive());
      test::awaitTask(controller->stop(), kLong);
      ASSERT_TRUE(waitUntil([&] { return !pane->browser() && pane->overlay()->footer() ==
                                                               PreviewStatusOverlay::Footer::stopped; },
                            kLong));
      break;
    }
  }

  // As a user gets there: the header's segments and minimise, the compact
  // bar's segments and expand.
  void show(Shown target) {
    switch (target) {
    case Shown::portrait:
    case Shown::landscape:
      mode.expand();
      mode.setViewMode(target == Shown::portrait ? PreviewViewMode::phonePortrait : PreviewViewMode::phoneLandscape);
      break;
    case Shown::desktop:
      mode.setViewMode(PreviewViewMode::desktop);
      break;
    case Shown::compact:
      if (mode.viewMode() == PreviewViewMode::desktop)
        mode.setViewMode(PreviewViewMode::phonePortrait);
      mode.minimize();
      break;
    }
    plugin.settle();
  }

  // The box the mode gives what shows, in the pane's coordinates.
  QRectF area() const {
    if (mode.viewMode() == PreviewViewMode::desktop)
      return QRectF(0, 40, pane->width(), pane->height() - 40);
    const bool landscape = mode.viewMode() == PreviewViewMode::phoneLandscape;
    const QSizeF frame = landscape ? QSizeF(870, 416) : QSizeF(416, 870);
    const QRectF room = mode.compactWindow()
                            ? QRectF(pane->rect()).adjusted(40, 40, -40, -(40 + 44 + 10))
                            : QRectF(0, 40, pane->width(), pane->height() - 40).adjusted(16, 16, -16, -16);
    const double scale = std::min(room.width() / frame.width(), room.height() / frame.height());
    const QSizeF shown = frame * scale;
    const QRectF box(room.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
    return box.adjusted(13 * scale, 13 * scale, -13 * scale, -13 * scale);
  }
  double cornerRadius() const {
    if (mode.viewMode() == PreviewViewMode::desktop)
      return 0;
    return 36 * (area().width() / (mode.viewMode() == PreviewViewMode::phoneLandscape ? 844 : 390));
  }

  // Whether `box` of `widget` is inside every box and mask up to the pane.
  bool wholeOnPane(const QWidget *widget, QRect box) const {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
      if (!w->isVisible() || !w->rect().contains(box) ||
          (!w->mask().isEmpty() && QRegion(box) - w->mask() != QRegion()))
        return false;
      if (w == pane)
        return true;
      box.translate(w->pos());
    }
    return false;
  }

  // Probes the corners of the mode's box, and checks the overlay's texts.
  void check(State state, const QString &step) {
    SCOPED_TRACE(step.toStdString());
    const QImage image = host->render(1);
    const QRectF box = area();
    const QColor fill = state == State::live ? kPage : kPlaceholder;
    // Inside each rounded corner, along its diagonal.
    const double in = cornerRadius() * (1 - std::sqrt(0.5)) + 4;
    std::vector<QPointF> probes = {box.topLeft() + QPointF(in, in), box.topRight() + QPointF(-in, in),
                                   box.bottomLeft() + QPointF(in, -in), box.bottomRight() + QPointF(-in, -in)};
    // The overlay's art sits in the middle.
    if (state == State::live)
      probes.push_back(box.center());
    for (const QPointF corner : probes) {
      const QColor at = kest::test::probe(image, pane->mapTo(host.get(), corner.toPoint()));
      EXPECT_TRUE(near(at, fill)) << "at " << corner.x() << "," << corner.y() << ": " << describe(at) << " for "
                                  << describe(fill);
    }
    // Just outside the screen in the phone modes: the phone's body, the
    // gradient or nothing, never what the page shows.
    if (mode.viewMode() != PreviewViewMode::desktop) {
      const QPointF outside(box.left() - 8, box.center().y());
      EXPECT_FALSE(near(kest::test::probe(image, pane->mapTo(host.get(), outside.toPoint())), fill, 4));
    }
    PreviewStatusOverlay *overlay = pane->overlay();
    if (state == State::live) {
      EXPECT_FALSE(overlay->isVisible());
      return;
    }
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_TRUE(wholeOnPane(overlay, overlay->titleRect())) << overlay->title().toStdString();
    if (overlay->detail()) {
      EXPECT_TRUE(wholeOnPane(overlay, overlay->detailRect()));
    }
    if (QWidget *footer = overlay->footerWidget()) {
      EXPECT_TRUE(wholeOnPane(footer, footer->rect()));
      if (auto *text = qobject_cast<kest::KestText *>(footer)) {
        const kest::TextLayout laid =
            kest::measureText(text->props().text, text->resolvedStyle(), text->width());
        EXPECT_EQ(laid.lineCount, 1) << text->props().text.toStdString() << " in " << text->width();
        EXPECT_LE(laid.height, text->height() + 0.01);
      }
    }
  }

  void shoot(const QString &name) {
    const QString dirPath = kest::test::screenshotDir() + "/PreviewViewModesTest";
    QDir().mkpath(dirPath);
    for (const bool dark : {false, true}) {
      host->theme()->setData(dark ? buildDarkTheme() : buildLightTheme());
      plugin.settle();
      // The loading bar at a frame where its sweep shows, as a person sees it.
      test::SweepShot sweep;
      sweep.prepare(*host);
      for (const int ratio : {1, 2}) {
        const QImage image = host->render(ratio);
        image.save(QStringLiteral("%1/%2-%3@%4x.png").arg(dirPath, name, dark ? "dark" : "light").arg(ratio));
        if (!sweep.bar.isEmpty()) {
          EXPECT_TRUE(sweep.inked(image)) << name.toStdString() << ": no sweep in the bar";
        }
      }
    }
    host->theme()->setData(buildLightTheme());
    plugin.settle();
  }
};

TEST_F(PreviewViewModesTest, EveryChangeOfModeInEveryStateFillsItsBox) {
  // Each mode to each other mode once: a round through all twelve changes.
  const std::vector<Shown> round = {Shown::portrait, Shown::landscape, Shown::desktop,  Shown::compact,
                                    Shown::portrait, Shown::desktop,   Shown::landscape, Shown::compact,
                                    Shown::desktop,  Shown::portrait,  Shown::compact,  Shown::landscape,
                                    Shown::portrait};
  for (const State state : {State::loading, State::live, State::failed, State::stopped}) {
    SCOPED_TRACE(nameOf(state));
    mode.expand();
    mode.setViewMode(PreviewViewMode::phonePortrait);
    enter(state);
    if (HasFatalFailure())
      return;
    check(state, QStringLiteral("start"));
    for (std::size_t i = 1; i < round.size(); ++i) {
      show(round[i]);
      check(state, QStringLiteral("%1 to %2").arg(nameOf(round[i - 1]), nameOf(round[i])));
      if (round[i - 1] == Shown::portrait && round[i] == Shown::desktop)
        shoot(QStringLiteral("%1-desktop-after-portrait").arg(nameOf(state)));
      if (round[i - 1] == Shown::landscape && round[i] == Shown::compact)
        shoot(QStringLiteral("%1-compact-after-landscape").arg(nameOf(state)));
    }
    shoot(QStringLiteral("%1-portrait").arg(nameOf(state)));
    plugin.release();
    ASSERT_TRUE(waitUntil([&] { return !pane->loading(); }, kLong));
    serveApp(QStringLiteral("http://127.0.0.1:9/"));
    session.closeProject();
    makePane(false);
    ASSERT_TRUE(waitUntil([&] { return !controller->previewReady(); }, kLong));
  }
}

// A header control's tip goes when the control is pressed and when the
// pointer goes from it onto the page, and does not stay over the page.
TEST_F(PreviewViewModesTest, AHeaderTipGoesOnAPressAndOntoThePage) {
  enter(State::live);
  ASSERT_FALSE(HasFatalFailure());
  kest::test::Pointer pointer(host.get());
  pointer.moveTo({1, 300});
  auto *modes = pane->headerBar()->viewModes();
  kest::KestTooltip *desktopTip = modes->tooltips()[2];
  const QPoint desktop = modes->segments()[2]->mapTo(host.get(), modes->segments()[2]->rect().center());
  pointer.moveTo(desktop);
  ASSERT_TRUE(desktopTip->controller()->isOpen());
  pointer.click(desktop);
  plugin.settle();
  EXPECT_EQ(mode.viewMode(), PreviewViewMode::desktop);
  EXPECT_FALSE(desktopTip->controller()->isOpen());
  // Back on it, then straight onto the page.
  pointer.moveTo({1, 300});
  pointer.moveTo(desktop);
  ASSERT_TRUE(desktopTip->controller()->isOpen());
  pointer.moveTo(pane->mapTo(host.get(), QPoint(pane->width() / 2, pane->height() / 2)));
  EXPECT_FALSE(desktopTip->controller()->isOpen());
  EXPECT_EQ(desktopTip->entry(), nullptr);
}

// The page moves between the phone's screen and the pane's body as the
// mode changes; the focus it held stays in it, not on the page around.
TEST_F(PreviewViewModesTest, TheFocusInThePageStaysThroughEveryChangeOfMode) {
  enter(State::live);
  ASSERT_FALSE(HasFatalFailure());
  QApplication::setActiveWindow(host.get());
  webview::WebView *view = pane->browser()->view();
  ASSERT_NE(view, nullptr);
  view->setFocus(Qt::MouseFocusReason);
  plugin.settle();
  ASSERT_TRUE(view->holdsFocus());
  for (const Shown target : {Shown::desktop, Shown::landscape, Shown::desktop, Shown::portrait, Shown::compact,
                             Shown::portrait, Shown::landscape, Shown::compact, Shown::desktop}) {
    show(target);
    EXPECT_TRUE(view->holdsFocus()) << nameOf(target) << ": the focus is on "
                                    << (QApplication::focusWidget()
                                            ? QApplication::focusWidget()->metaObject()->className()
                                            : "nothing");
  }
}

} // namespace
} // namespace tarnwick
