/*
 * Drives radio groups with simulated pointer and key input, then checks which radio is selected,
 * what the group reports and where it places its items. RadioScene serves the tests about
 * selection: it shows a group of three and records every reported value in `changes`, which a test
 * compares after clicking radios by index. Dot opacities are read only after the manual clock has
 * been advanced past a change. The other tests build their own host, for a lone radio, for
 * wrapping and for screenshots.
 */
#include "kest/src/components/radio.h"
#include "kest/src/raw_components/decorator.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>

namespace kest {
namespace {

using namespace std::chrono_literals;
using Radio = KestRadio<int>;
using Group = KestRadioGroup<int>;

// Values count from 1 while radioAt() counts from 0, so the radio at index 0 has value 1 and the
// label "Option 1". The widgets are made without a parent; the group they are handed to puts them
// in its layout.
std::vector<QWidget *> radios(int count, bool enabled = true) {
  std::vector<QWidget *> out;
  for (int i = 1; i <= count; ++i)
    out.push_back(new Radio({.value = i, .enabled = enabled, .label = QStringLiteral("Option %1").arg(i)}));
  return out;
}

// The cast is unchecked: the index must lie within the group's count.
Radio *radioAt(Group *group, int index) {
  return static_cast<Radio *>(group->wrapLayout()->itemAt(index)->widget());
}

// The box is in the coordinates of the widget's parent, so the mapping starts there; the widget
// needs a parent that is the host or lies within it. QRectF keeps the half pixels that
// QRect::center() would drop.
QPointF centreIn(QWidget *w, QWidget *host) {
  const QRect box = KestWidget::boxGeometry(w);
  return QRectF(w->parentWidget()->mapTo(host, box.topLeft()), box.size()).center();
}

// Members are built in the order they are declared: the clock exists before the host and its
// widgets, and goes after them. The callback captures `this`, so a scene must stay where it was
// built.
struct RadioScene {
  explicit RadioScene(Group::Props props = {.initialValue = 1})
      : host(test::lightTheme(), QSize(320, 160)), pointer(&host) {
    group = new Group(std::move(props), radios(3), &host);
    group->setOnChanged([this](const std::optional<int> &v) { changes.push_back(v); });
    KestWidget::placeBox(group, QRect(QPoint(10, 10), group->sizeHint()));
    host.show();
    test::ManualClock::flush();
    // Parks the pointer outside the group, which begins at (10, 10), so that no radio starts out
    // hovered.
    pointer.moveTo({1, 1});
  }
  Radio *radio(int i) { return radioAt(group, i); }
  void click(int i) { pointer.click(centreIn(radio(i)->parts().decorator(), &host)); }
  test::ManualClock clock;
  test::KitHost host;
  test::Pointer pointer;
  Group *group;
  std::vector<std::optional<int>> changes;
};

TEST(RadioTest, SelectingMovesTheDotAndReportsTheValue) {
  RadioScene s;
  EXPECT_TRUE(s.radio(0)->selected());
  EXPECT_EQ(s.radio(0)->parts().markOpacity(), 1); // shown at once when built
  s.click(1);
  // Index 1 holds value 2. The selection and the report are there right after the click; only the
  // dots need time.
  EXPECT_EQ(s.changes, (std::vector<std::optional<int>>{2}));
  EXPECT_FALSE(s.radio(0)->selected());
  EXPECT_TRUE(s.radio(1)->selected());
  s.clock.advance(150ms);
  EXPECT_EQ(s.radio(0)->parts().markOpacity(), 0);
  EXPECT_EQ(s.radio(1)->parts().markOpacity(), 1);
  // The selected one again: nothing.
  s.click(1);
  EXPECT_EQ(s.changes.size(), 1u);
  // Keys select the focused radio.
  s.radio(2)->setFocus(Qt::TabFocusReason);
  test::Pointer::key(Qt::Key_Space);
  EXPECT_EQ(s.changes.back(), 3);
}

TEST(RadioTest, NewInitialValueMovesTheSelectionOnce) {
  RadioScene s;
  s.group->setInitialValue(3);
  EXPECT_TRUE(s.radio(2)->selected());
  // A changed initial value is reported through the callback just as a click is.
  EXPECT_EQ(s.changes, (std::vector<std::optional<int>>{3}));
  // Other props change, the initial value does not: nothing is reported.
  s.group->setSpacing(10);
  EXPECT_EQ(s.changes.size(), 1u);
  // A user's choice, then the same initial value again: kept.
  s.click(0);
  // The new value is compared with the last initial value, 3, and not with the present selection,
  // 1. Since it is the same, the user's choice stands.
  s.group->setInitialValue(3);
  EXPECT_TRUE(s.radio(0)->selected());
  EXPECT_EQ(s.changes.size(), 2u);
}

TEST(RadioTest, DisabledGroupOrRadioDoesNotSelect) {
  RadioScene s({.initialValue = 1, .enabled = false});
  s.click(1);
  EXPECT_TRUE(s.changes.empty());
  s.group->setEnabledProp(true);
  s.radio(2)->setEnabledProp(false);
  s.click(2);
  EXPECT_TRUE(s.changes.empty());
  // An enabled radio in the enabled group still answers, which shows that the clicks above reached
  // the radios and were refused.
  s.click(1);
  EXPECT_EQ(s.changes.size(), 1u);
}

TEST(RadioTest, OutsideAGroupFindsNoControllerAndDoesNothing) {
  test::KitHost host(test::lightTheme(), QSize(200, 60));
  test::Pointer pointer(&host);
  auto *radio = new Radio({.value = 1, .label = QStringLiteral("Alone")}, &host);
  KestWidget::placeBox(radio, QRect(QPoint(10, 10), radio->sizeHint()));
  host.show();
  test::ManualClock::flush();
  try {
    // Looking up the provider throws when there is none, whereas the radio's own controller()
    // below answers null, which is what lets it stand alone.
    KestProvider<KestRadioController<int> *>::of(radio);
    ADD_FAILURE() << "of() found a controller";
  } catch (const KestError &e) {
    EXPECT_TRUE(QString::fromStdString(e.what()).startsWith(QStringLiteral("Could not find ")));
  }
  EXPECT_EQ(radio->controller(), nullptr);
  EXPECT_FALSE(radio->selected());
  pointer.click(centreIn(radio->parts().decorator(), &host));
  EXPECT_EQ(radio->parts().markOpacity(), 0);
}

TEST(RadioTest, HorizontalGroupWrapsWithItsSpacings) {
  test::KitHost host(test::lightTheme(), QSize(400, 300));
  auto *group = new Group({.axis = Axis::horizontal, .spacing = 8, .runSpacing = 6}, radios(6), &host);
  const int itemWidth = radioAt(group, 0)->sizeHint().width();
  const int itemHeight = radioAt(group, 0)->sizeHint().height();
  // Room for two items in a run, not three.
  const int width = 2 * itemWidth + 8 + itemWidth / 2; // the labels differ by a digit
  // Six items in runs of two make three rows with two gaps between them: with items 20 high, 3 *
  // 20 + 2 * 6 = 72.
  const int height = group->heightForWidth(width);
  EXPECT_EQ(height, 3 * itemHeight + 2 * 6);
  KestWidget::placeBox(group, QRect(0, 0, width, height));
  host.show();
  test::ManualClock::flush();
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const QRect box = KestWidget::boxGeometry(radioAt(group, i));
    // Even items begin a run at 0. Odd ones follow the item before them by that item's own width,
    // as label widths may differ.
    EXPECT_EQ(box.left(), i % 2 == 0 ? 0 : radioAt(group, i - 1)->sizeHint().width() + 8);
    // Integer division gives the run: items 4 and 5 are in run 2, two row heights and two gaps
    // down.
    EXPECT_EQ(box.top(), (i / 2) * (itemHeight + 6));
  }
  // The theme's layout when the group gives none: a column, 4 apart.
  auto *column = new Group({}, radios(2), &host);
  EXPECT_EQ(column->sizeHint().height(), 2 * itemHeight + 4);
}

TEST(RadioTest, AccessibleAsRadioButton) {
  RadioScene s;
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(s.radio(0));
  // The query answers null for a widget without an interface, so the test stops here rather than
  // use it. Qt keeps the interface, so nothing is deleted.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::RadioButton);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Option 1"));
  EXPECT_TRUE(a->state().checked);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(s.radio(1))->state().checked);
}

TEST(RadioTest, Screenshots) {
  test::screenshots(
      QStringLiteral("radio-states"), QSize(420, 130),
      [](test::KitHost &host) {
        auto *group = new Group({.initialValue = 2, .axis = Axis::horizontal, .spacing = 8,
                                 .runSpacing = 8},
                                radios(6), &host);
        // The host holds two groups; the name lets the second step find this one.
        group->setObjectName(QStringLiteral("group"));
        auto *disabled = new Group({.initialValue = 1, .enabled = false, .axis = Axis::horizontal,
                                    .spacing = 8},
                                   radios(2), &host);
        test::stackChildren({group, disabled}, 16, 10, 400);
      },
      [](test::KitHost &host) {
        // Qt gives a widget the keyboard focus only in an active window. The focus goes to "Option
        // 4" while "Option 2" is selected, so the shot shows the two states apart.
        QApplication::setActiveWindow(&host);
        radioAt(host.findChild<Group *>(QStringLiteral("group")), 3)->setFocus(Qt::TabFocusReason);
      });
}

} // namespace
} // namespace kest
