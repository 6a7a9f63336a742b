/*
 * Builds preview header bars inside test hosts and checks what they show, what they report and how
 * they lay out. makeBar wires the bar's three callbacks to a Calls record, so a test clicks or
 * presses keys on the bar and then compares that record. A choice reaches only the callbacks; the
 * values the bar shows move when setState is called. The geometry checks read box rectangles
 * through KestWidget::boxGeometry, and the colour checks probe rendered shots in both themes.
 */
#include "app/ui/preview/preview_header_bars.h"

#include "app/theme/app_theme.h"
#include "app/widgets/icon_segmented_control.h"
#include "app/widgets/text_segmented_control.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/paint.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <numbers>

namespace tarnwick {
namespace {
using kest::Brightness;
using kest::test::KitHost;
using preview::PreviewViewMode;

// What the callbacks received, in order of arrival. Comparing a whole vector also catches a
// callback that fires twice, which a check of the last value would miss.
struct Calls {
  std::vector<Brightness> brightness;
  std::vector<PreviewViewMode> modes;
  int toggles = 0;
};

// The callbacks hold calls by reference, so the record has to outlive the bar. The tests declare
// it before the host that owns the bar, and locals are destroyed in reverse order.
PreviewHeaderBar *makeBar(QWidget *parent, Calls &calls, PreviewViewMode mode = PreviewViewMode::phonePortrait,
                          bool minimized = false) {
  return new PreviewHeaderBar(
      Brightness::light, mode, minimized, [&calls](Brightness b) { calls.brightness.push_back(b); },
      [&calls](PreviewViewMode m) { calls.modes.push_back(m); }, [&calls] { ++calls.toggles; }, parent);
}

// The box is in the coordinates of the widget's parent, so the mapping to the host starts from the
// parent and not from the widget itself. The widget must have a parent, and host must be one of
// that parent's ancestors or the parent itself.
QPointF centreOf(QWidget *widget, QWidget *host) {
  const QRect box = kest::KestWidget::boxGeometry(widget);
  return QPointF(widget->parentWidget()->mapTo(host, box.center()));
}

TEST(PreviewHeaderBarTest, SegmentsInOrderWithTheirTipsAndIcons) {
  Calls calls;
  KitHost host(buildLightTheme(), QSize(600, 40));
  PreviewHeaderBar *bar = makeBar(&host, calls);
  const auto &modes = bar->viewModes()->segments();
  // Fatal, because the loop below indexes expected by the bar's own segment count and a fourth
  // segment would read past its end.
  ASSERT_EQ(modes.size(), 3u);
  // Both phone modes share one icon; landscape differs only by its rotation, a quarter turn in
  // radians.
  const std::vector<std::tuple<QString, char32_t, double>> expected{
      {"Phone preview", 57699, 0}, {"Phone preview (landscape)", 57699, std::numbers::pi / 2},
      {"Desktop preview", 57629, 0}};
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const auto &segment = bar->viewModes()->segmentValues()[i];
    EXPECT_EQ(segment.tooltip, std::get<0>(expected[i]));
    EXPECT_EQ(segment.icon.codePoint, std::get<1>(expected[i]));
    EXPECT_DOUBLE_EQ(segment.rotation, std::get<2>(expected[i]));
  }
  const auto &shades = bar->brightnesses()->segmentValues();
  ASSERT_EQ(shades.size(), 2u);
  EXPECT_EQ(shades[0].tooltip, "App theme: Light");
  EXPECT_EQ(shades[0].icon.codePoint, 57720u);
  EXPECT_EQ(shades[1].tooltip, "App theme: Dark");
  EXPECT_EQ(shades[1].icon.codePoint, 57630u);
  EXPECT_EQ(bar->minimizeButton()->segment()->tooltipText(), "Minimize preview");
  QAccessibleInterface *access = QAccessible::queryAccessibleInterface(bar);
  ASSERT_TRUE(access);
  EXPECT_EQ(access->role(), QAccessible::ToolBar);
  EXPECT_EQ(access->text(QAccessible::Name), "Preview controls");
  // The same bar is updated in place: the third argument flips the button's tip from minimize to
  // expand, and both groups take the new values without a click.
  bar->setState(Brightness::dark, PreviewViewMode::desktop, true);
  EXPECT_EQ(bar->minimizeButton()->segment()->tooltipText(), "Expand preview");
  EXPECT_EQ(bar->brightnesses()->value(), Brightness::dark);
  EXPECT_EQ(bar->viewModes()->value(), PreviewViewMode::desktop);
}

TEST(PreviewHeaderBarTest, ChoosingCallsBackAndTheLabelCannotBeChosen) {
  Calls calls;
  KitHost host(buildLightTheme(), QSize(600, 40));
  test::prepareStudioHost(host);
  PreviewHeaderBar *bar = makeBar(&host, calls);
  bar->setGeometry(0, 0, 600, PreviewHeaderBar::kHeight);
  host.show();
  kest::test::Pointer pointer(&host);
  // Each click aims at something other than the current state: the bar starts at portrait and
  // light, segment 2 is desktop and segment 1 is dark. The last click lands on the label and must
  // add nothing to the record.
  pointer.click(centreOf(bar->viewModes()->segments()[2], &host));
  pointer.click(centreOf(bar->brightnesses()->segments()[1], &host));
  pointer.click(centreOf(bar->minimizeButton()->segment(), &host));
  pointer.click(centreOf(bar->label()->segments()[0], &host));
  EXPECT_EQ(calls.modes, std::vector<PreviewViewMode>{PreviewViewMode::desktop});
  EXPECT_EQ(calls.brightness, std::vector<Brightness>{Brightness::dark});
  EXPECT_EQ(calls.toggles, 1);
  // The bar reports; the owner decides.
  EXPECT_EQ(bar->viewModes()->value(), PreviewViewMode::phonePortrait);
  // Laid out from both ends, 16 in, 8 apart.
  const QRect label = kest::KestWidget::boxGeometry(bar->label());
  const QRect toggle = kest::KestWidget::boxGeometry(bar->minimizeButton());
  const QRect shades = kest::KestWidget::boxGeometry(bar->brightnesses());
  EXPECT_EQ(label.left(), 16);
  // QRect::right() is the last pixel inside, left + width - 1. With 16 free at the end of a 600
  // wide bar, that pixel is 583.
  EXPECT_EQ(toggle.right(), 600 - 16 - 1);
  // The extra 1 is for the same inclusive edge: a box ending at pixel 499 and one starting at 508
  // leave pixels 500 to 507 between them, which is 8.
  EXPECT_EQ(toggle.left() - shades.right() - 1, 8);
}

// The header's controls are reached as the toolbar's are: Tab walks them in
// their order along the bar (the label is no control), each named by its
// tip, and Enter or Space does what a click does.
TEST(PreviewHeaderBarTest, TabWalksItsControlsAndEnterOrSpaceChooses) {
  Calls calls;
  test::StudioScene scene(buildLightTheme(), QSize(600, 40));
  PreviewHeaderBar *bar = makeBar(&scene.host, calls);
  bar->setGeometry(0, 0, 600, 40);
  scene.start();
  scene.clearFocus();
  QStringList walked;
  // Six controls and one more press, which shows that Tab wraps from the last back to the first.
  for (int i = 0; i < 7; ++i) {
    scene.press(Qt::Key_Tab);
    // The name is recorded before any key activates the control, so the next Tab also shows that
    // activating it left the focus where it was in the walk.
    walked << scene.focusName();
    // Return, Space and the keypad's Enter are each used on one control, so all three keys are
    // covered in a single walk.
    if (walked.back() == "Desktop preview")
      scene.press(Qt::Key_Return);
    if (walked.back() == "App theme: Dark")
      scene.press(Qt::Key_Space);
    if (walked.back() == "Minimize preview")
      scene.press(Qt::Key_Enter);
  }
  EXPECT_EQ(walked, QStringList({"Phone preview", "Phone preview (landscape)", "Desktop preview", "App theme: Light",
                                 "App theme: Dark", "Minimize preview", "Phone preview"}));
  EXPECT_EQ(calls.modes, std::vector<PreviewViewMode>{PreviewViewMode::desktop});
  EXPECT_EQ(calls.brightness, std::vector<Brightness>{Brightness::dark});
  EXPECT_EQ(calls.toggles, 1);
  for (QWidget *label : bar->label()->findChildren<QWidget *>())
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
}

TEST(PreviewHeaderBarTest, Screenshots) {
  for (const auto &[name, mode, minimized] :
       std::vector<std::tuple<QString, PreviewViewMode, bool>>{
           {"header-portrait", PreviewViewMode::phonePortrait, false},
           {"header-landscape", PreviewViewMode::phoneLandscape, false},
           {"header-desktop", PreviewViewMode::desktop, false},
           {"header-minimized", PreviewViewMode::phonePortrait, true}}) {
    Calls calls;
    const kest::test::Shots shots = kest::test::screenshots(
        name, QSize(520, 40),
        [&](KitHost &host) {
          test::prepareStudioHost(host);
          makeBar(&host, calls, mode, minimized)->setGeometry(0, 0, 520, 40);
        },
        {}, {buildLightTheme(), buildDarkTheme()});
    for (const auto &shot : shots.shots) {
      // Each shot is compared with the scheme of its own theme, since one call renders both.
      const auto scheme = shot.brightness == Brightness::dark ? darkColorScheme() : lightColorScheme();
      EXPECT_EQ(kest::test::probe(shot.image, {200, 20}).rgba(), scheme->muted().value());
      // The bar is 40 high, so y 39.5 is the middle of its last row, where the bottom border is
      // drawn.
      const QColor line = kest::test::probe(shot.image, {200, 39.5});
      const QColor border = QColor::fromRgba(scheme->border().value()),
                   muted = QColor::fromRgba(scheme->muted().value());
      // The border colour may be translucent, so the expected line is that colour blended over the
      // muted fill. With alpha 0.1, a border channel of 0 over a muted 240 would give 0 * 0.1 +
      // 240 * 0.9 = 216. The tolerance of 2 absorbs rounding.
      const double a = border.alphaF();
      EXPECT_NEAR(line.red(), border.red() * a + muted.red() * (1 - a), 2);
      EXPECT_NEAR(line.blue(), border.blue() * a + muted.blue() * (1 - a), 2);
    }
  }
}

} // namespace
} // namespace tarnwick

namespace tarnwick {
namespace {
// At every width down to the pane's least (a 640 x 480 window with the log
// as wide as it goes gives the preview 192), the header's groups that show
// lie inside it and apart; the ones it drops go in the order they come
// along the bar, the label first, and the controls stay.
TEST(PreviewHeaderBarTest, AtEveryWidthTheGroupsThatShowDoNotOverlap) {
  Calls calls;
  KitHost host(buildLightTheme(), QSize(600, 40));
  test::prepareStudioHost(host);
  PreviewHeaderBar *bar = makeBar(&host, calls);
  // isVisible() is true only when every ancestor is shown too, so without this no group would
  // count as showing.
  host.show();
  // Listed in their order along the bar; the overlap check below relies on it to take the previous
  // entry as the left neighbour.
  const std::vector<QWidget *> groups = {bar->label(), bar->viewModes(), bar->brightnesses(), bar->minimizeButton()};
  const int full = bar->sizeHint().width();
  bool labelShown = true;
  // Widths go down one pixel at a time, starting 20 above the full width. The direction matters,
  // as labelShown carries the result from the next wider bar.
  for (int width = full + 20; width >= 192; --width) {
    SCOPED_TRACE(width);
    bar->setGeometry(0, 0, width, 40);
    std::vector<QRect> shown;
    for (QWidget *group : groups)
      if (group->isVisible())
        shown.push_back(kest::KestWidget::boxGeometry(group));
    // The three controls always, the label while it fits.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_TRUE(bar->viewModes()->isVisible() && bar->brightnesses()->isVisible() &&
                bar->minimizeButton()->isVisible());
    if (width >= full) {
      EXPECT_TRUE(bar->label()->isVisible());
    }
    // Once dropped, it stays dropped at every narrower width.
    if (!labelShown) {
      EXPECT_FALSE(bar->label()->isVisible());
    }
    // Updated after the check above, so that check sees the previous width's result and not this
    // one's.
    labelShown = bar->label()->isVisible();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_GE(shown[i].left(), 0);
      EXPECT_LE(shown[i].right(), width - 1);
      if (i > 0) {
        // Strictly greater because right() is inclusive: equal values would mean the two groups
        // share a column of pixels.
        EXPECT_GT(shown[i].left(), shown[i - 1].right()) << i;
      }
    }
  }
  // The least width of the loop above and one a little wider, rendered in both themes.
  for (const int width : {192, 240})
    kest::test::screenshots(
        QStringLiteral("header-at-%1").arg(width), QSize(width, 40),
        [&](KitHost &shotHost) {
          test::prepareStudioHost(shotHost);
          makeBar(&shotHost, calls)->setGeometry(0, 0, width, 40);
        },
        {}, {buildLightTheme(), buildDarkTheme()});
}
} // namespace
} // namespace tarnwick
