/*
 * Builds each listed component under a plain QWidget that carries no theme, drives it through one
 * fixed script and expects the rendered host to hold no painted pixel. A case supplies a name and
 * a build function, and the one parameterised body supplies the host, clock and input, so covering
 * another component takes just another entry in the list. The order is build, place, show, let
 * time pass, click, press a key, refresh, let time pass again and render. The children given to
 * the components paint nothing, so a visible pixel points to the component or to something it
 * opened.
 */
#include "kest/src/components/alert.h"
#include "kest/src/components/badge.h"
#include "kest/src/components/button.h"
#include "kest/src/components/card.h"
#include "kest/src/components/checkbox.h"
#include "kest/src/components/context_menu.h"
#include "kest/src/components/dialog.h"
#include "kest/src/components/menubar.h"
#include "kest/src/components/table.h"
#include "kest/src/components/toast_stack.h"
#include "kest/src/components/toaster.h"
#include "kest/src/components/popover.h"
#include "kest/src/components/radio.h"
#include "kest/src/components/progress.h"
#include "kest/src/components/spinner.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/utils/mouse_area.h"
#include "tests/kest/src/raw_components/overlay/overlay_fixtures.h"
#include "tests/kest/support/manual_clock.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <functional>

namespace kest {
namespace {

using test::Box;

struct NoThemeCase {
  // Becomes the test's suffix through the name generator at the end of the list, so it must be
  // unique there and hold only letters, digits and underscores, as GoogleTest requires.
  const char *name;
  // Builds the component on `page` (plain children that paint nothing).
  std::function<QWidget *(QWidget *page)> build;
};

class WithoutATheme : public ::testing::TestWithParam<NoThemeCase> {};

// Nothing above the component carries a theme: it is built, shown, used
// and re-themed without crashing, and paints nothing.
TEST_P(WithoutATheme, AComponentPaintsNothingAndDoesNotCrash) {
  // Declared before the host so that it is destroyed after it, once the widgets are gone.
  test::ManualClock clock;
  QWidget host;
  host.resize(300, 200);
  // In place before the build call, because the popover case opens its controller while it is
  // being built.
  new KestOverlay(&host);
  new KestMouseAreaSurface(&host);
  auto *page = new QWidget(&host);
  // The page sits at the host's origin, so a position on the page is the same position in the
  // host, which the click below relies on.
  page->setGeometry(0, 0, 300, 200);
  QWidget *component = GetParam().build(page);
  // Each direction of the size hint is raised to at least 120 by 40, so a component with a tiny or
  // invalid hint still has an area to paint and to click: 40 by 16 becomes 120 by 40, and 200 by
  // 16 becomes 200 by 40.
  KestWidget::placeBox(component, QRect(QPoint(20, 20), component->sizeHint().expandedTo({120, 40})));
  component->show();
  host.show();
  QApplication::setActiveWindow(&host);
  test::ManualClock::flush();
  clock.advance(std::chrono::milliseconds(500));
  // A press, a key and a refresh from above.
  const QPoint centre = component->geometry().center();
  test::clickAt(&host, centre);
  component->setFocus();
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  // Sent straight to the component, so it arrives there even if the component did not take the
  // focus.
  QApplication::sendEvent(component, &space);
  KestWidget::refreshSubtree(&host);
  clock.advance(std::chrono::milliseconds(500));

  QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so without this the pixel count would be meaningless.
  image.fill(Qt::transparent);
  // DrawChildren without DrawWindowBackground leaves out the host's own background, which would
  // otherwise count as painted pixels.
  host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // Even a trace of alpha 1 fails the case.
  EXPECT_EQ(test::countPixels(image, [](QColor c) { return c.alpha() > 0; }), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Components, WithoutATheme,
    ::testing::Values(
        NoThemeCase{"button",
                    [](QWidget *page) {
                      auto *b = new KestButton({}, new Box({40, 16}), page);
                      b->setLeading(new Box({8, 8}));
                      b->setOnPressed([] {});
                      return b;
                    }},
        NoThemeCase{"iconButton",
                    [](QWidget *page) {
                      return new KestIconButton({.semanticsLabel = QStringLiteral("Close")},
                                                new Box({16, 16}), page);
                    }},
        NoThemeCase{"badge",
                    [](QWidget *page) { return new KestBadge({}, new Box({30, 12}), page); }},
        NoThemeCase{"card",
                    [](QWidget *page) {
                      return new KestCard({}, new Box({60, 30}), new Box({10, 10}), page);
                    }},
        NoThemeCase{"alert",
                    [](QWidget *page) {
                      return new KestAlert({}, new Box({16, 16}), new Box({40, 10}), page);
                    }},
        NoThemeCase{"determinateProgress",
                    [](QWidget *page) { return new KestProgress({.value = 0.5}, page); }},
        NoThemeCase{"indeterminateProgress",
                    [](QWidget *page) { return new KestProgress({}, page); }},
        NoThemeCase{"spinner", [](QWidget *page) { return new KestSpinner({}, page); }},
        NoThemeCase{"checkbox", [](QWidget *page) { return new KestCheckbox({}, page); }},
        NoThemeCase{"radio", [](QWidget *page) { return new KestRadio<int>({}, page); }},
        NoThemeCase{"tableCell",
                    [](QWidget *page) { return new KestTableCell(new Box({40, 16}), {}, page); }},
        NoThemeCase{"dialog", [](QWidget *page) { return new KestDialog({}, page); }},
        NoThemeCase{"toaster",
                    [](QWidget *page) { return new KestToaster(new Box({40, 16}), page); }},
        NoThemeCase{"toastStack",
                    [](QWidget *page) { return new KestToastStack(new Box({40, 16}), page); }},
        NoThemeCase{"menuItemButton",
                    [](QWidget *page) {
                      return new KestMenuItemButton({}, new Box({40, 16}), page);
                    }},
        NoThemeCase{"contextMenu",
                    [](QWidget *page) { return new KestContextMenu(new Box({40, 16}), {}, {}, page); }},
        NoThemeCase{"menubar", [](QWidget *page) { return new KestMenubar({}, {}, page); }},
        NoThemeCase{"popover",
                    [](QWidget *page) {
                      // Parented to the page, so the controller outlives this lambda and goes with
                      // the page.
                      auto *controller = new KestPopoverController(page);
                      auto *popover = new KestPopover(
                          controller, new Box({40, 20}), [] { return new Box({60, 30}); }, {},
                          page);
                      // Opened before the popover is placed or shown, so the script meets an open
                      // popover and not just its trigger.
                      controller->show();
                      return popover;
                    }}),
    [](const ::testing::TestParamInfo<NoThemeCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace kest
