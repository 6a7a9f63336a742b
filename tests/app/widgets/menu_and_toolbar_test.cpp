/*
 * Checks menu tiles and toolbar buttons by building them on a test host, driving a simulated
 * pointer and reading back pixels, properties and accessibility data. Two helpers make the
 * fixtures: menuOf stacks tiles in a column of fixed size, and toolbarButton gives a button the
 * size it asks for. The behaviour tests create and place their widgets, then call scene.start(),
 * and after that move the pointer or render. The last test takes pictures of the same widgets in
 * the light and the dark theme.
 */
#include "app/widgets/menu_item_tile.h"
#include "app/widgets/toolbar_action_button.h"

#include "app/theme/app_theme.h"
#include "kest/src/components/button.h"
#include "kest/src/components/spinner.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick {
namespace {
using kest::test::KitHost;
using kest::test::ManualClock;

constexpr kest::IconData kCode{0xE093};
constexpr kest::IconData kRestart{0xE145};
constexpr kest::IconData kTrash{0xE18E};

using Scene = test::StudioScene;

// A narrow menu column holding two tiles.
kest::KestFlex *menuOf(QWidget *parent, std::vector<QWidget *> tiles, QRect rect) {
  // The column belongs to the parent and takes over the tiles, so a caller may pass tiles made
  // without a parent, as the screenshot test does, or with another one.
  auto *column = new kest::KestFlex(kest::Axis::vertical, parent);
  for (QWidget *tile : tiles) {
    tile->setParent(column);
    column->flexLayout()->addWidget(tile);
  }
  kest::KestWidget::placeBox(column, rect);
  return column;
}

TEST(MenuItemTileTest, FillsWithTheAccentOnHoverAndCutsALongLabel) {
  Scene scene;
  // The counter is captured by reference and must outlive the tile's callback; it shows that one
  // click gives exactly one call.
  int taps = 0;
  const QString longLabel = "Visual Studio Code - Insiders (user installation)";
  auto *tile = new MenuItemTile("Cursor", kCode, [&] { ++taps; }, &scene.host);
  auto *wide = new MenuItemTile(longLabel, kCode, [] {}, &scene.host);
  menuOf(&scene.host, {tile, wide}, QRect(20, 20, 180, 64));
  scene.start();
  // Full width of the menu.
  EXPECT_EQ(kest::KestWidget::boxGeometry(tile).width(), 180);
  // The tile is 180 wide, so its centre is 90 from the left edge and the probe lands at 90 - 86 =
  // 4. Nothing but the tile's fill is painted there, so the same point can be compared before and
  // during the hover.
  const QPointF probe = scene.centreOf(tile) - QPointF(86, 0); // inside, left of the icon
  EXPECT_TRUE(kest::test::closeTo(kest::test::probe(scene.host.render(), probe), scene.scheme().background()));
  scene.pointer->moveTo(scene.centreOf(tile));
  EXPECT_TRUE(tile->hovered());
  EXPECT_TRUE(kest::test::closeTo(kest::test::probe(scene.host.render(), probe), scene.scheme().accent()));
  EXPECT_EQ(tile->cursor().shape(), Qt::PointingHandCursor);
  scene.pointer->click(scene.centreOf(tile));
  EXPECT_EQ(taps, 1);
  // The column starts at (20, 20), so (1, 1) is outside both tiles and ends the hover.
  scene.pointer->moveTo({1, 1});
  EXPECT_FALSE(tile->hovered());

  // The label takes what is left of the menu's width and ends in "…".
  kest::KestText *label = wide->label();
  // The next checks prove the cut from several sides: the overflow mode, the right edge, the width
  // against the preferred width, the text that fits and the height.
  EXPECT_EQ(label->props().overflow, kest::TextOverflow::ellipsis);
  const int right = label->mapTo(&scene.host, QPoint(label->width(), 0)).x();
  // The menu's right edge is at 20 + 180 = 200, and 12 pixels of it must stay free, so the label
  // may reach 188 at most.
  EXPECT_LE(right, 20 + 180 - 12);
  EXPECT_LT(label->width(), label->sizeHint().width());
  // The painted text can't be read back, so the cut is worked out again from the label's resolved
  // font and its real width.
  const QString shown = QFontMetricsF(kest::toQFont(label->resolvedStyle()))
                            .elidedText(longLabel, Qt::ElideRight, label->width());
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  EXPECT_EQ(label->height(), label->sizeHint().height()); // one line

  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(wide);
  EXPECT_EQ(a->role(), QAccessible::MenuItem);
  // The accessible name stays whole although the label is cut on screen.
  EXPECT_EQ(a->text(QAccessible::Name), longLabel);
}

ToolbarActionButton *toolbarButton(QWidget *parent, ToolbarActionButtonProps props,
                                   std::function<void()> onPressed, QPoint at) {
  // The button is placed after construction because its size comes from its own sizeHint(), which
  // needs the props. The parent owns it.
  auto *button = new ToolbarActionButton(std::move(props), std::move(onPressed), parent);
  kest::KestWidget::placeBox(button, QRect(at, button->sizeHint()));
  return button;
}

TEST(ToolbarActionButtonTest, EnabledExactlyWithACallbackAndBusyShowsTheSpinner) {
  Scene scene;
  // Both buttons get a copy of these props, so the callback is the one thing that differs between
  // them.
  const ToolbarActionButtonProps restart{"Full Restart", kRestart, "Full restart"};
  int presses = 0;
  auto *plain = toolbarButton(&scene.host, restart, [&] { ++presses; }, {20, 20});
  // An empty std::function is what makes a button disabled; no separate flag is passed.
  auto *disabled = toolbarButton(&scene.host, restart, {}, {70, 20});
  scene.start();
  EXPECT_EQ(kest::KestWidget::boxGeometry(plain).size(), QSize(34, 34));
  EXPECT_EQ(plain->button()->props().variant, kest::KestButtonVariant::outline);
  EXPECT_TRUE(plain->button()->props().enabled);
  EXPECT_FALSE(disabled->button()->props().enabled);
  scene.pointer->click(scene.centreOf(plain));
  scene.pointer->click(scene.centreOf(disabled));
  // Both buttons were clicked, but only the first has a callback to count.
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(plain->button())->text(QAccessible::Name), "Full Restart");

  // The disabled button goes through the same loop because the spinner must not depend on a
  // callback. iconWidget() is asked again after each setBusy(), since the widget behind it changes
  // type: a spinner of size 14 while busy, an icon of size 16 afterwards.
  for (ToolbarActionButton *button : {plain, disabled}) {
    button->setBusy(true);
    auto *spinner = qobject_cast<kest::KestSpinner *>(button->iconWidget());
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->props().size, 14.0);
    // The icon must be gone from the button at once, not just covered by the spinner.
    EXPECT_FALSE(button->button()->findChild<kest::KestIcon *>());
    button->setBusy(false);
    auto *icon = qobject_cast<kest::KestIcon *>(button->iconWidget());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->props().size, 16.0);
  }
  // Going busy and back leaves the button enabled; taking the callback away afterwards disables
  // it.
  EXPECT_TRUE(plain->button()->props().enabled);
  plain->setOnPressed({});
  EXPECT_FALSE(plain->button()->props().enabled);
}

TEST(ToolbarActionButtonTest, TheDestructiveIconAndTheTipOnHover) {
  Scene scene;
  // The last flag marks the button as destructive. The other two leave it out and keep the
  // default.
  auto *stop = toolbarButton(&scene.host, {"Stop", kTrash, "Stop the server", false, true}, [] {}, {20, 100});
  auto *plain = toolbarButton(&scene.host, {"Hot Reload", kRestart, "Hot reload"}, [] {}, {70, 100});
  auto *disabled = toolbarButton(&scene.host, {"Hot Restart", kRestart, "Hot restart"}, {}, {120, 100});
  scene.start();
  auto *icon = qobject_cast<kest::KestIcon *>(stop->iconWidget());
  // look() holds the colour after the theme is applied, while props() holds what was asked for.
  // The plain icon below asks for none, yet its look has one.
  EXPECT_EQ(icon->look().color, scene.scheme().destructive());
  // No colour of its own: the button's foreground.
  auto *plainIcon = qobject_cast<kest::KestIcon *>(plain->iconWidget());
  EXPECT_EQ(plainIcon->props().color, std::nullopt);
  EXPECT_EQ(plainIcon->look().color, *plain->button()->look().foreground);
  // At scale 2 a logical pixel is two image pixels wide and high, so the icon's position is
  // doubled and its 16 by 16 box becomes 32 by 32.
  const QImage image = scene.host.render(2);
  const QPoint at = icon->mapTo(&scene.host, QPoint());
  const int red = kest::test::countPixels(image.copy(QRect(at * 2, QSize(32, 32))), [&](QColor c) {
    return kest::test::closeTo(c, scene.scheme().destructive(), 30);
  });
  // The glyph covers part of its box and has soft edges, hence a loose colour tolerance and a low
  // count: more than 20 of the 1024 pixels.
  EXPECT_GT(red, 20);

  // The disabled button is included because its tip must open on hover too.
  for (ToolbarActionButton *button : {stop, disabled}) {
    scene.pointer->moveTo(scene.centreOf(button));
    // The assertion stops the test before the next line would follow a null tip; the message names
    // the button at fault.
    ASSERT_TRUE(button->tooltip()->tip()) << button->props().tooltip.toStdString();
    EXPECT_EQ(button->tooltip()->tip()->findChild<kest::KestText *>()->props().text, button->props().tooltip);
    scene.pointer->moveTo({1, 1});
    EXPECT_FALSE(button->tooltip()->controller()->isOpen());
  }
}

TEST(MenuAndToolbarTest, Screenshots) {
  kest::test::screenshots(
      "tiles-and-buttons", QSize(420, 150),
      [](KitHost &host) {
        test::prepareStudioHost(host);
        menuOf(&host,
               {new MenuItemTile("VS Code", kCode, [] {}),
                new MenuItemTile("Visual Studio Code - Insiders (user installation)", kCode, [] {}),
                new MenuItemTile("Cursor", kCode, [] {})},
               QRect(12, 12, 200, 96));
        // The four buttons stand 44 apart, which leaves 10 between buttons 34 wide. They show the
        // plain, the destructive, the flagged and the disabled state, the last by its empty
        // callback.
        const ToolbarActionButtonProps restart{"Full Restart", kRestart, "Full restart"};
        toolbarButton(&host, restart, [] {}, {240, 12});
        toolbarButton(&host, {"Stop", kTrash, "Stop", false, true}, [] {}, {284, 12});
        toolbarButton(&host, {"Full Restart", kRestart, "Full restart", true}, [] {}, {328, 12});
        toolbarButton(&host, restart, {}, {372, 12});
      },
      [](KitHost &host) {
        kest::test::Pointer pointer(&host);
        // The pointer first rests below the widgets and then moves into the menu, which spans x 12
        // to 212 and y 12 to 108, so the picture shows a hovered tile.
        pointer.moveTo({1, 140});
        pointer.moveTo({100, 30});
      },
      {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
