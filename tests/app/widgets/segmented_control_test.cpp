/*
 * Checks the segmented controls: how segments are filled on a muted and on a plain surface, how
 * they react to pointer and keyboard, and what they tell screen readers. Most tests place a
 * control in a SegmentScene, start it, drive the pointer or keys and compare colours, states and
 * the values collected by the callbacks. segments() and tooltips() are read by index, in the order
 * the options were given. The icon rotation is judged from rendered pixels, and a screenshot test
 * shows the controls on both surfaces.
 */
#include "app/widgets/icon_segmented_control.h"
#include "app/widgets/segmented_control_theme.h"
#include "app/widgets/text_segmented_control.h"

#include "app/theme/app_theme.h"
#include "kest/src/utils/animate/effects_graphics_effect.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <numbers>

namespace tarnwick {
namespace {
using kest::test::KitHost;
using kest::test::ManualClock;

constexpr kest::IconData kPhone{0xE163};
constexpr kest::IconData kMonitor{0xE11D};
constexpr kest::IconData kSun{0xE178};
constexpr kest::IconData kMoon{0xE11E};
constexpr kest::IconData kExpand{0xE113};

// The values a text control hands to its callback; the tests compare these and not the labels.
enum class Tab { files, agent, logs };

// The order fixes the indexes used throughout: segments()[0] is Files, [1] is Agent and [2] is
// Logs.
const std::vector<TextSegment<Tab>> kTabs = {
    {Tab::files, "Files"}, {Tab::agent, "Agent"}, {Tab::logs, "Logs"}};

// A bar in the muted colour, as the pane headers are.
class MutedBar : public QWidget {
public:
  // Placed by a fixed rectangle and owned by its parent. In the screenshots it is made before the
  // controls, so they are painted on top of it.
  MutedBar(QWidget *parent, QRect rect) : QWidget(parent) { setGeometry(rect); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    // Without a theme above it the bar paints nothing. The colour is looked up on each paint, so
    // the same class serves both themes.
    if (auto theme = kest::KestTheme::maybeOf(this, false))
      painter.fillRect(rect(), kest::toQColor(theme->colorScheme()->muted()));
  }
};

// Fixes the light theme and a host of 400 by 200, large enough for two rows of controls at
// different heights.
struct SegmentScene : test::StudioScene {
  SegmentScene() : StudioScene(buildLightTheme(), QSize(400, 200)) {}
  // Gives the widget its preferred size and returns it with its own type, so a test can create,
  // place and keep a control in one expression.
  template <class W> W *place(W *widget, QPoint at) {
    kest::KestWidget::placeBox(widget, QRect(at, widget->sizeHint()));
    return widget;
  }
};

// Reads the colour handed to the label, so a change by hover or selection can be checked without
// rendering.
kest::Color labelColour(TextSegmentButton *segment) {
  return segment->label()->props().style->color.value();
}

TEST(SegmentDecorationTest, TheSelectedSegmentTakesTheFillTheTrackLacks) {
  const auto theme = buildLightTheme();
  const kest::KestColorScheme &scheme = *theme->colorScheme();
  // The fill is the opposite of the track's: on a muted surface the track has the background
  // colour and the selected segment the muted one, and on a plain surface it is the other way
  // round. Unselected segments are transparent on both.
  const struct {
    bool onMutedSurface, selected;
    kest::Color fill;
  } cases[] = {
      {true, true, scheme.muted()},
      {false, true, scheme.background()},
      {true, false, kest::kTransparent},
      {false, false, kest::kTransparent},
  };
  for (const auto &c : cases) {
    const kest::BoxDecoration d = segmentDecoration(*theme, c.onMutedSurface, c.selected);
    EXPECT_EQ(d.color, c.fill) << c.onMutedSurface << c.selected;
    EXPECT_EQ(d.borderRadius, kest::BorderRadius::circular(8));
    // A missing shadow list and an empty one both count as no shadow; only the selected segment
    // may have one.
    EXPECT_EQ(d.boxShadow && !d.boxShadow->empty(), c.selected);
  }
  const kest::BoxDecoration raised = segmentDecoration(*theme, true, true);
  // front() on an empty list is undefined, so the size is asserted first.
  ASSERT_EQ(raised.boxShadow->size(), 1u);
  EXPECT_EQ(raised.boxShadow->front(),
            (kest::BoxShadow{.color = kest::Color(0x0D000000), .offset = {0, 1}, .blurRadius = 2}));
  // The studio's radii: base 8, large 10, small 6.
  EXPECT_EQ(theme->radii().lg(), kest::BorderRadius::circular(10));
  EXPECT_EQ(theme->radii().sm(), kest::BorderRadius::circular(6));
}

TEST(TextSegmentedControlTest, TrackAndSelectedFillsSwapWithTheSurface) {
  // Each surface gets its own scene, so no focus or hover carries over from the first pass to the
  // second.
  for (const bool onMuted : {true, false}) {
    SegmentScene scene;
    auto *control = scene.place(
        new TextSegmentedControl<Tab>(Tab::agent, kTabs, [](Tab) {}, onMuted, true, &scene.host),
        {20, 20});
    scene.start();
    // Showing focused the first segment; this is about the fills.
    scene.clearFocus();
    const QImage image = scene.host.render();
    const QRect track = kest::KestWidget::boxGeometry(control);
    // The expected pair swaps with the surface. Reading both from the scheme ties the pixels to
    // the theme and not to fixed values.
    const kest::Color trackFill = onMuted ? scene.scheme().background() : scene.scheme().muted();
    const kest::Color selectedFill = onMuted ? scene.scheme().muted() : scene.scheme().background();
    // At 1.5 pixels from the left edge the probe is still in the track's rim, before the first
    // segment begins.
    EXPECT_TRUE(kest::test::closeTo(kest::test::probe(image, track.topLeft() + QPointF(1.5, track.height() / 2.0)),
                                    trackFill))
        << onMuted;
    TextSegmentButton *agent = control->segments()[1];
    // boxGeometry() and pos() are both in the parent's coordinates, so their difference is where
    // the box starts inside the widget. With a box at (8, 8) and a widget at (5, 5), say, that is
    // (3, 3), which mapTo() then turns into host coordinates.
    const QRect segment(agent->mapTo(&scene.host, kest::KestWidget::boxGeometry(agent).topLeft() - agent->pos()),
                        kest::KestWidget::boxGeometry(agent).size());
    // 3.5 pixels in from the segment's left edge lies on its fill but before its label, so no
    // glyph can disturb the colour.
    EXPECT_TRUE(kest::test::closeTo(kest::test::probe(image, segment.topLeft() + QPointF(3.5, segment.height() / 2.0)),
                                    selectedFill))
        << onMuted;
    // An unselected segment shows the track through it.
    TextSegmentButton *files = control->segments()[0];
    const QPoint filesAt = files->mapTo(&scene.host, kest::KestWidget::boxGeometry(files).topLeft() - files->pos());
    EXPECT_TRUE(kest::test::closeTo(kest::test::probe(image, filesAt + QPointF(3.5, 10.5)), trackFill)) << onMuted;
  }
}

TEST(TextSegmentedControlTest, TapsReportTheValueAndTheSelectedOneReportsAgain) {
  SegmentScene scene;
  std::vector<Tab> changes;
  auto *control = scene.place(
      new TextSegmentedControl<Tab>(Tab::files, kTabs, [&](Tab t) { changes.push_back(t); }, true,
                                    true, &scene.host),
      {20, 20});
  scene.start();
  TextSegmentButton *files = control->segments()[0], *logs = control->segments()[2];
  EXPECT_EQ(labelColour(logs), scene.scheme().mutedForeground());
  // Hover alone lifts an unselected label from the muted to the full foreground colour; leaving
  // it, further down, must bring the muted one back.
  scene.pointer->moveTo(scene.centreOf(logs));
  EXPECT_TRUE(logs->hovered());
  EXPECT_EQ(labelColour(logs), scene.scheme().foreground());
  EXPECT_EQ(logs->cursor().shape(), Qt::PointingHandCursor);
  scene.pointer->click(scene.centreOf(logs));
  scene.pointer->click(scene.centreOf(files));
  scene.pointer->click(scene.centreOf(files));
  // The second click on Files is reported like the first, so a callback must cope with getting the
  // same value twice.
  EXPECT_EQ(changes, (std::vector<Tab>{Tab::logs, Tab::files, Tab::files}));
  scene.pointer->moveTo({1, 1});
  EXPECT_EQ(labelColour(logs), scene.scheme().mutedForeground());

  // A radio button named by its text, checked while selected.
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(files);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::RadioButton);
  EXPECT_EQ(a->text(QAccessible::Name), "Files");
  EXPECT_TRUE(a->state().checked);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(logs)->state().checked);
  // The checked state follows setValue() as well, without any tap.
  control->setValue(Tab::logs);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(logs)->state().checked);
}

TEST(TextSegmentedControlTest, DisabledItShowsTheSelectionButNeitherHoversNorTaps) {
  SegmentScene scene;
  int taps = 0;
  // The flag before the parent is false here, which disables the control; the callback is there,
  // so a stray tap would be counted.
  auto *control = scene.place(
      new TextSegmentedControl<Tab>(Tab::agent, kTabs, [&](Tab) { ++taps; }, true, false, &scene.host),
      {20, 20});
  scene.start();
  TextSegmentButton *files = control->segments()[0], *agent = control->segments()[1];
  // The selected label keeps its full colour while disabled, so the current choice can still be
  // read.
  EXPECT_EQ(labelColour(agent), scene.scheme().foreground());
  EXPECT_EQ(labelColour(files), scene.scheme().mutedForeground());
  scene.pointer->moveTo(scene.centreOf(files));
  EXPECT_FALSE(files->hovered());
  EXPECT_EQ(labelColour(files), scene.scheme().mutedForeground());
  EXPECT_NE(files->cursor().shape(), Qt::PointingHandCursor);
  scene.pointer->click(scene.centreOf(files));
  // Both an unselected and the selected segment are clicked, since the selected one would report
  // again if the control were enabled.
  scene.pointer->click(scene.centreOf(agent));
  EXPECT_EQ(taps, 0);
  // Without a handler it is not tappable either.
  auto *silent = scene.place(new TextSegmentedControl<Tab>(Tab::files, kTabs, {}, true, true, &scene.host),
                             {20, 80});
  silent->show();
  scene.pointer->moveTo(scene.centreOf(silent->segments()[2]));
  EXPECT_FALSE(silent->segments()[2]->tappable());
  EXPECT_FALSE(silent->segments()[2]->hovered());
}

// The bounding box of the pixels near `ink` in a logical rectangle of the
// image.
QRectF inkBox(const QImage &image, QRectF area, kest::Color ink) {
  // The area is given in logical pixels and scanned in image pixels: at ratio 2 a box of 16 by 16
  // becomes 32 by 32. The result is divided by the ratio again, so callers compare logical sizes.
  const double r = image.devicePixelRatio();
  // Starts empty and grows by one pixel at a time. If no pixel matches, the result has zero width
  // and height.
  QRect found;
  for (int y = int(area.top() * r); y < int(area.bottom() * r); ++y)
    for (int x = int(area.left() * r); x < int(area.right() * r); ++x)
      if (kest::test::closeTo(image.pixelColor(x, y), ink, 40))
        found |= QRect(x, y, 1, 1);
  return QRectF(found.x() / r, found.y() / r, found.width() / r, found.height() / r);
}

TEST(IconSegmentedControlTest, AQuarterTurnTurnsTheIconInItsBoxAndNoTurnUsesNoLayer) {
  // A bare host: only the icons leave ink.
  ManualClock clock;
  KitHost host(buildLightTheme(), QSize(200, 100));
  new kest::KestOverlay(&host);
  new kest::KestMouseAreaSurface(&host);
  // Both segments use the same icon and differ only in their turn, 0 and a quarter, so a
  // difference in the ink comes from the rotation.
  auto *control = new IconSegmentedControl<int>(
      0, {{0, "Portrait", kPhone, 0}, {1, "Landscape", kPhone, std::numbers::pi / 2}}, [](int) {},
      false, &host);
  kest::KestWidget::placeBox(control, QRect(QPoint(10, 10), control->sizeHint()));
  host.show();
  ManualClock::flush();
  IconSegmentButton *upright = control->segments()[0], *turned = control->segments()[1];
  // An icon without a turn keeps its effect switched off, so it is painted directly and not
  // through an extra layer.
  EXPECT_FALSE(upright->turn()->effect()->isEnabled());
  EXPECT_TRUE(turned->turn()->effect()->isEnabled());
  // The turn changes the painting and not the layout: the icon keeps its 16 by 16 box, and both
  // segments stay the same size.
  EXPECT_EQ(turned->icon()->size(), QSize(16, 16));
  EXPECT_EQ(kest::KestWidget::boxGeometry(turned).size(), kest::KestWidget::boxGeometry(upright).size());

  // Scale 2 gives the ink boxes steps of half a logical pixel, fine enough for the tolerance of
  // 1.0 below.
  const QImage image = host.render(2);
  // Each icon's own colour is used as the ink, because the selected and the unselected segment are
  // coloured differently.
  auto glyph = [&](IconSegmentButton *s) {
    const QPoint at = s->icon()->mapTo(&host, QPoint());
    return inkBox(image, QRectF(at, QSizeF(16, 16)), s->icon()->props().color.value());
  };
  const QRectF up = glyph(upright), side = glyph(turned);
  // The phone is tall upright and wide turned, about the same centre.
  EXPECT_GT(up.height(), up.width() + 3);
  // The margin of 3 makes sure the shape is clearly wide. A turned glyph must also be as wide as
  // the upright one is high, give or take a pixel.
  EXPECT_GT(side.width(), side.height() + 3);
  EXPECT_NEAR(side.width(), up.height(), 1.0);
  // The vertical centres are measured from each icon's own top edge, so the positions of the
  // segments drop out and just a shift caused by the turn would show.
  EXPECT_NEAR(side.center().y() - turned->icon()->mapTo(&host, QPoint()).y(),
              up.center().y() - upright->icon()->mapTo(&host, QPoint()).y(), 1.0);
}

TEST(IconSegmentedControlTest, HoveringASegmentShowsItsTipAndATapReportsItsValue) {
  SegmentScene scene;
  std::vector<int> changes;
  auto *control = scene.place(
      new IconSegmentedControl<int>(0, {{0, "Desktop", kMonitor}, {1, "Mobile", kPhone}},
                                    [&](int v) { changes.push_back(v); }, true, &scene.host),
      {20, 80});
  scene.start();
  IconSegmentButton *mobile = control->segments()[1];
  EXPECT_EQ(mobile->icon()->props().color, scene.scheme().mutedForeground());
  scene.pointer->moveTo(scene.centreOf(mobile));
  // Tooltips are stored in the same order as the segments, so index 1 belongs to Mobile.
  kest::KestTooltip *tip = control->tooltips()[1];
  ASSERT_TRUE(tip->controller()->isOpen());
  ASSERT_TRUE(tip->tip());
  EXPECT_EQ(tip->tip()->findChild<kest::KestText *>()->props().text, "Mobile");
  EXPECT_EQ(mobile->icon()->props().color, scene.scheme().foreground());
  scene.pointer->click(scene.centreOf(mobile));
  scene.pointer->click(scene.centreOf(control->segments()[0]));
  // Desktop is the value the control started with, and a tap on it is reported all the same.
  EXPECT_EQ(changes, (std::vector<int>{1, 0}));
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(mobile);
  EXPECT_EQ(a->role(), QAccessible::RadioButton);
  EXPECT_EQ(a->text(QAccessible::Name), "Mobile");

  int presses = 0;
  auto *expand = scene.place(new SegmentedIconButton(kExpand, "Expand", [&] { ++presses; }, true, &scene.host),
                             {200, 80});
  // The scene is already on screen, and Qt does not show a child added to a visible parent until
  // it is told to.
  expand->show();
  scene.pointer->click(scene.centreOf(expand->segment()));
  EXPECT_EQ(presses, 1);
  // Pressed, the element puts its tip away.
  EXPECT_FALSE(expand->tooltip()->controller()->isOpen());
  // This button starts an action and holds no choice, so it is never marked as selected here and
  // its role is Button, not RadioButton.
  EXPECT_FALSE(expand->segment()->selected());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(expand->segment())->role(), QAccessible::Button);
}

// Segments are reached as the kit's buttons are: Tab goes from one tappable
// segment to the next (a disabled pane header's tabs take no focus), the
// focused one shows the ring, and Enter or Space chooses it.
TEST(SegmentedControlTest, TabReachesEveryTappableSegmentAndEnterOrSpaceChoosesIt) {
  SegmentScene scene;
  // The three controls write to one list, so it shows which of them was triggered and in what
  // order.
  QStringList told;
  // Disabled, though it has a callback: its segments must be left out of the Tab order, and "tab"
  // must not turn up in the list.
  auto *tabs = scene.place(new TextSegmentedControl<Tab>(Tab::agent, kTabs, [&](Tab) { told << "tab"; }, true,
                                                         false, &scene.host),
                           {20, 20});
  auto *modes = scene.place(new IconSegmentedControl<int>(0, {{0, "Desktop", kMonitor}, {1, "Mobile", kPhone}},
                                                          [&](int v) { told << QString::number(v); }, true,
                                                          &scene.host),
                            {20, 60});
  auto *expand =
      scene.place(new SegmentedIconButton(kExpand, "Expand", [&] { told << "expand"; }, true, &scene.host), {120, 60});
  scene.start();
  // Takes the focus away that showing the scene gave, so the first Tab key starts at the beginning
  // of the chain.
  scene.clearFocus();
  const auto press = [&](Qt::Key key) { scene.press(key); };
  // Runs through the three tappable segments and back to the first, which proves that the chain
  // closes without stopping at the disabled tabs.
  const std::vector<SegmentBox *> order{modes->segments()[0], modes->segments()[1], expand->segment(),
                                        modes->segments()[0]};
  for (SegmentBox *next : order) {
    press(Qt::Key_Tab);
    // Qt's focus widget and the segment's own flag are both checked, as the two have to agree.
    EXPECT_EQ(QApplication::focusWidget(), next);
    EXPECT_TRUE(next->focused());
  }
  for (TextSegmentButton *tab : tabs->segments())
    EXPECT_EQ(tab->focusPolicy(), Qt::NoFocus);
  // The loop left the focus on Desktop. This Tab moves it to Mobile, where Space reports "1"; the
  // next one moves it to the expand button, where Return reports "expand".
  press(Qt::Key_Tab);
  press(Qt::Key_Space);
  press(Qt::Key_Tab);
  press(Qt::Key_Return);
  EXPECT_EQ(told, QStringList({"1", "expand"}));
  // The focus has moved on to the expand button, so the segment left behind must have cleared its
  // flag.
  EXPECT_FALSE(modes->segments()[1]->focused());
}

TEST(SegmentedControlTest, Screenshots) {
  kest::test::screenshots(
      "segments", QSize(300, 200),
      [](KitHost &host) {
        test::prepareStudioHost(host);
        // Covers the upper half of the 200 pixel high picture. The controls placed on it are told
        // they stand on a muted surface, those below that they do not.
        new MutedBar(&host, QRect(0, 0, 300, 100));
        auto at = [](QWidget *w, int x, int y) {
          kest::KestWidget::placeBox(w, QRect(QPoint(x, y), w->sizeHint()));
        };
        at(new TextSegmentedControl<Tab>(Tab::agent, kTabs, [](Tab) {}, true, true, &host), 12, 12);
        // Same tabs as in the row above but disabled, so both states can be compared; the lower
        // half repeats the pair.
        at(new TextSegmentedControl<Tab>(Tab::files, kTabs, [](Tab) {}, true, false, &host), 12, 56);
        // The third segment reuses the phone icon with a quarter turn, which puts the rotated
        // painting into the picture too.
        at(new IconSegmentedControl<int>(1, {{0, "Desktop", kMonitor}, {1, "Mobile", kPhone},
                                             {2, "Landscape", kPhone, std::numbers::pi / 2}},
                                         [](int) {}, true, &host),
           190, 12);
        at(new SegmentedIconButton(kExpand, "Expand", [] {}, true, &host), 190, 56);
        at(new TextSegmentedControl<Tab>(Tab::logs, kTabs, [](Tab) {}, false, true, &host), 12, 112);
        at(new TextSegmentedControl<Tab>(Tab::files, kTabs, [](Tab) {}, false, false, &host), 12, 156);
        at(new IconSegmentedControl<int>(0, {{0, "Light", kSun}, {1, "Dark", kMoon}}, [](int) {}, false, &host),
           190, 112);
        at(new SegmentedIconButton(kExpand, "Expand", [] {}, false, &host), 190, 156);
      },
      // By keyboard: the ring on the muted bar's second icon segment and on
      // the other bar's expand button.
      [](KitHost &host) {
        const auto icons = host.findChildren<IconSegmentedControl<int> *>();
        // The reason passed is the one a Tab key press gives, so the segment is focused as if from
        // the keyboard.
        icons[0]->segments()[1]->setFocus(Qt::TabFocusReason);
      },
      {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
