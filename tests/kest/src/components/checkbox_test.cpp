/*
 * Checks a checkbox's clicks, keys, focus, layout, painting, mark animation and accessibility.
 * Most tests use a scene that places one checkbox on a shown host, drives it with a simulated
 * pointer and logs the values it reports. The checkbox reports the value it would like to have and
 * keeps the old one until setValue is called, so a test plays the owner's part itself. Painted
 * results are read from rendered images, at positions found through the checkbox's parts.
 * Animations move only as the manual clock is advanced, which lets a test stop in the middle of a
 * fade.
 */
#include "kest/src/components/checkbox.h"
#include "kest/src/components/radio.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/disabled.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/text.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>

namespace kest {
namespace {

using namespace std::chrono_literals;

KestCheckbox *checkbox(QWidget *host, KestCheckboxProps props) {
  // A missing label is filled in, so that tests which click or probe the label have one to work
  // with even when they pass empty props.
  if (props.label.isEmpty())
    props.label = QStringLiteral("Show notices");
  return new KestCheckbox(std::move(props), host);
}

void place(QWidget *w, QPoint at, int width = 0) {
  QSize size = w->sizeHint();
  // Width 0 means the size hint; with a width, the height is asked for at that width, as text may
  // wrap. The show at the end matters because Qt does not show a child added to a parent that is
  // already visible.
  if (width > 0)
    size = QSize(width, w->heightForWidth(width));
  KestWidget::placeBox(w, QRect(at, size));
  w->show();
}

// The decorator's box (the square the fill is painted in), in host
// coordinates.
QRectF boxOf(const KestChoiceParts &parts, QWidget *host) {
  // The decorator's box is in its own coordinates, so it is moved by the place of the decorator's
  // origin in the host.
  KestDecorator *d = parts.decorator();
  return QRectF(d->box().translated(d->mapTo(host, QPoint(0, 0))));
}

// A widget's box in host coordinates.
QRectF rectIn(QWidget *w, QWidget *host) {
  // boxGeometry is relative to the parent, so the parent does the mapping; the widget must
  // therefore have one.
  const QRect box = KestWidget::boxGeometry(w);
  return QRectF(w->parentWidget()->mapTo(host, box.topLeft()), box.size());
}

// One checkbox at (20, 20) with a pointer and a log of its reports. The callback only logs and
// never sets the value, so the checkbox stays at the value a test gave it. That callback holds the
// scene's address, so a scene must stay where it was built.
struct CheckboxScene {
  explicit CheckboxScene(KestCheckboxProps props = {})
      : host(test::lightTheme(), QSize(320, 120)), pointer(&host) {
    box = checkbox(&host, std::move(props));
    box->setOnChanged([this](bool v) { changes.push_back(v); });
    place(box, {20, 20});
    host.show();
    test::ManualClock::flush();
    // Parks the pointer away from the checkbox, so that a test starts without hover.
    pointer.moveTo({1, 1});
  }
  QPointF boxCentre() const { return boxOf(box->parts(), const_cast<test::KitHost *>(&host)).center(); }
  // The order of these members counts: the clock is there before the host's widgets and goes after
  // them, and the pointer is built from the address of a host that must already exist.
  test::ManualClock clock;
  test::KitHost host;
  test::Pointer pointer;
  KestCheckbox *box;
  std::vector<bool> changes;
};

TEST(CheckboxTest, ClickReportsTheOppositeAndWaitsForTheOwner) {
  CheckboxScene s;
  s.pointer.click(s.boxCentre());
  EXPECT_EQ(s.changes, std::vector<bool>{true});
  EXPECT_FALSE(s.box->parts().marked());
  // A tap on the label toggles too.
  s.pointer.click(rectIn(s.box->parts().label(), &s.host).center());
  // Nobody has called setValue since the first click, so the value is still false and the second
  // click asks for true again.
  EXPECT_EQ(s.changes, (std::vector<bool>{true, true}));
  s.box->setValue(true);
  EXPECT_TRUE(s.box->parts().marked());
  s.pointer.click(s.boxCentre());
  EXPECT_EQ(s.changes.back(), false);
}

TEST(CheckboxTest, KeysToggleOnlyWhenEnabled) {
  const struct {
    Qt::Key key;
    bool repeat;
  } keys[] = {{Qt::Key_Space, false}, {Qt::Key_Return, false}, {Qt::Key_Enter, false},
              {Qt::Key_Space, true}};
  for (bool enabled : {true, false})
    for (const auto &k : keys) {
      SCOPED_TRACE(testing::Message() << "enabled " << enabled << " key " << k.key);
      CheckboxScene s({.enabled = enabled});
      s.box->setFocus(Qt::TabFocusReason);
      // The focus is checked for the disabled checkbox too. Without this, zero reports could just
      // mean that the key went to another widget, not that the checkbox ignored it.
      ASSERT_EQ(QApplication::focusWidget(), s.box);
      test::Pointer::key(k.key, k.repeat);
      EXPECT_EQ(s.changes.size(), enabled ? 1u : 0u);
    }
}

TEST(CheckboxTest, DisabledBoxStillTakesTabFocusButNoClick) {
  CheckboxScene s({.enabled = false});
  auto *edit = new QLineEdit(&s.host);
  edit->setGeometry(20, 80, 100, 24);
  edit->show();
  new KestFocusScope(&s.host);
  edit->setFocus();
  // Being disabled does not take the checkbox out of the Tab order: it keeps its focus policy and
  // its place in the scope's traversal.
  EXPECT_EQ(s.box->focusPolicy(), Qt::TabFocus);
  EXPECT_TRUE(KestFocusScope::of(&s.host)->traversalOrder().contains(s.box));
  s.pointer.click(s.boxCentre());
  EXPECT_TRUE(s.changes.empty());
  EXPECT_EQ(QApplication::focusWidget(), edit); // eaten, so nothing changes
}

TEST(CheckboxTest, ClickTakesFocusFromAFieldElsewhere) {
  CheckboxScene s;
  auto *edit = new QLineEdit(&s.host);
  edit->setGeometry(20, 80, 100, 24);
  edit->show();
  edit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  s.pointer.click(s.boxCentre());
  EXPECT_EQ(s.changes.size(), 1u);
  EXPECT_FALSE(edit->hasFocus());
  // The click does not hand the focus to the checkbox; it takes it from the field and leaves no
  // widget with it.
  EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST(CheckboxTest, FocusGoesOnlyWithinTheCheckboxsFocusScope) {
  for (bool fieldInScope : {true, false}) {
    SCOPED_TRACE(fieldInScope);
    test::ManualClock clock;
    test::KitHost host(test::lightTheme(), QSize(320, 160));
    test::Pointer pointer(&host);
    auto *scope = new QWidget(&host);
    scope->setGeometry(0, 0, 320, 80);
    new KestFocusScope(scope);
    KestCheckbox *b = checkbox(scope, {});
    int changes = 0;
    b->setOnChanged([&](bool) { ++changes; });
    place(b, {20, 20});
    auto *edit = new QLineEdit(fieldInScope ? scope : static_cast<QWidget *>(&host));
    // The scope covers the top 80 of a host 160 high, so the field at y = 50 lies inside it and
    // the one at y = 100 below it, as a child of the host.
    edit->setGeometry(20, fieldInScope ? 50 : 100, 100, 24);
    host.show();
    test::ManualClock::flush();
    pointer.moveTo({1, 159});
    edit->setFocus();
    pointer.click(boxOf(b->parts(), &host).center());
    EXPECT_EQ(changes, 1);
    // The click is reported in both rounds, but the field loses the focus only when it shares the
    // checkbox's scope.
    EXPECT_EQ(edit->hasFocus(), !fieldInScope);
  }
}

TEST(CheckboxTest, ClickCursorOnBoxAndTextsForbiddenWhenDisabled) {
  test::KitHost host;
  KestCheckbox *b = checkbox(&host, {.sublabel = QStringLiteral("More")});
  for (QWidget *w : {static_cast<QWidget *>(b->parts().decorator()),
                     static_cast<QWidget *>(b->parts().label()),
                     static_cast<QWidget *>(b->parts().sublabel())})
    EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
  b->setEnabledProp(false);
  EXPECT_EQ(b->parts().outer()->cursor().shape(), Qt::ForbiddenCursor);
  // Only the box part is dimmed. The outer part carries the forbidden cursor and stays at opacity
  // 1, which leaves the texts at full strength.
  EXPECT_EQ(b->parts().box()->opacity(), test::lightTheme()->disabledOpacity());
  EXPECT_EQ(b->parts().outer()->opacity(), 1);
}

TEST(CheckboxTest, BoxLinesUpWithTheLabelTopOnlyWithASublabel) {
  for (bool withSublabel : {false, true}) {
    SCOPED_TRACE(withSublabel);
    test::KitHost host(test::lightTheme(), QSize(320, 120));
    KestCheckbox *b = checkbox(&host, {.sublabel = withSublabel ? std::optional<QString>(
                                                                       QStringLiteral("Once a day"))
                                                                 : std::nullopt});
    place(b, {10, 10});
    host.show();
    test::ManualClock::flush();
    const QRectF box = rectIn(b->parts().box(), &host); // with its top padding
    const QRectF label = rectIn(b->parts().label(), &host);
    if (withSublabel) {
      EXPECT_EQ(box.top(), label.top());
      EXPECT_GT(rectIn(b->parts().sublabel(), &host).top(), label.top());
    } else {
      // Half a pixel of slack covers whole-pixel placement: a box 16 high beside a label 19 high
      // has 3 to share out, so its centre ends up 0.5 off.
      EXPECT_NEAR(box.center().y(), label.center().y(), 0.5);
    }
  }
}

TEST(CheckboxTest, FillsDisabledOpacityAndFocusRing) {
  const KestThemeData::Ptr theme = test::lightTheme();
  const KestCheckboxTheme::Ptr t = theme->checkboxTheme();
  for (bool checked : {false, true})
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(testing::Message() << "checked " << checked << " enabled " << enabled);
      CheckboxScene s({.value = checked, .enabled = enabled});
      const QRectF box = boxOf(s.box->parts(), &s.host);
      const QImage image = s.host.render(2);
      Color fill = checked ? *t->color : *t->uncheckedColor;
      // The theme's disabled opacity multiplies the one the fill already has: a fill at 0.5 with a
      // disabled opacity of 0.5 is expected at 0.25.
      if (!enabled)
        fill = fill.withOpacity(fill.opacity() * theme->disabledOpacity());
      // Clear of the border and of the mark.
      const QColor at = test::probe(image, box.topLeft() + QPointF(3.5, 3.5));
      EXPECT_TRUE(test::closeTo(at, fill, 6)) << at.name(QColor::HexArgb).toStdString();
      // The labels stay fully opaque.
      const QRectF label = rectIn(s.box->parts().label(), &s.host);
      // Despite the name this is the highest alpha found in the label. A label dimmed to half
      // would peak near 128 and miss the bound of 250.
      int darkest = 0;
      for (double x = label.left(); x < label.right(); x += 0.5)
        for (double y = label.top(); y < label.bottom(); y += 0.5)
          darkest = std::max(darkest, test::probe(image, {x, y}).alpha());
      EXPECT_GE(darkest, 250);
    }
  // The ring, outside the box, only while focused.
  CheckboxScene s;
  const QRectF box = boxOf(s.box->parts(), &s.host);
  const QPointF outside(box.left() - 2, box.center().y());
  EXPECT_FALSE(test::isInk(test::probe(s.host.render(), outside)));
  s.box->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(s.box->parts().decorator()->focused());
  EXPECT_TRUE(test::probe(s.host.render(), outside).alpha() > 0);
  s.box->clearFocus();
  EXPECT_FALSE(test::isInk(test::probe(s.host.render(), outside)));
}

TEST(CheckboxTest, MarkFadesBothWaysOverTheDuration) {
  CheckboxScene s;
  const QRectF box = boxOf(s.box->parts(), &s.host);
  // The lightest pixel inside the box, clear of its border: the glyph's.
  auto lightest = [&] {
    // The mark is lighter than the checked fill, so the highest lightness in the box rises as the
    // mark fades in and can stand for its painted opacity.
    const QImage image = s.host.render(2);
    int out = 0;
    for (double x = box.left() + 2; x < box.right() - 2; x += 0.5)
      for (double y = box.top() + 2; y < box.bottom() - 2; y += 0.5)
        out = std::max(out, test::probe(image, {x, y}).lightness());
    return out;
  };
  EXPECT_EQ(s.box->parts().markOpacity(), 0);
  s.box->setValue(true);
  // The flush lets the new value take effect before time moves, so that the 50 ms count from the
  // start of the fade.
  test::ManualClock::flush();
  const int fill = lightest(); // the checked fill, no mark yet
  s.clock.advance(50ms);
  EXPECT_NEAR(s.box->parts().markOpacity(), 0.5, 0.2);
  const int half = lightest();
  s.clock.advance(100ms);
  EXPECT_EQ(s.box->parts().markOpacity(), 1);
  const int full = lightest();
  // The painted mark must lie in the middle half of the range. With a fill of 40 and a full mark
  // of 240 a quarter is 50, so the half-way image must be above 90 and below 190.
  EXPECT_GT(half, fill + (full - fill) / 4);
  EXPECT_LT(half, full - (full - fill) / 4);
  s.box->setValue(false);
  test::ManualClock::flush();
  s.clock.advance(50ms);
  EXPECT_NEAR(s.box->parts().markOpacity(), 0.5, 0.2);
  s.clock.advance(100ms);
  EXPECT_EQ(s.box->parts().markOpacity(), 0);
}

TEST(CheckboxTest, AccessibleAsCheckBoxNamedByItsLabel) {
  test::KitHost host;
  KestCheckbox *b = checkbox(&host, {.value = true, .label = QStringLiteral("Remove Git")});
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::CheckBox);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Remove Git"));
  EXPECT_TRUE(a->state().checked);
  EXPECT_FALSE(a->state().disabled);
  b->setEnabledProp(false);
  b->setValue(false);
  EXPECT_FALSE(a->state().checked);
  EXPECT_TRUE(a->state().disabled);
}

TEST(CheckboxTest, Screenshots) {
  test::screenshots(
      QStringLiteral("checkbox-states"), QSize(260, 330),
      [](test::KitHost &host) {
        const std::optional<QString> sub = QStringLiteral("Shown once a day");
        std::vector<QWidget *> all = {
            checkbox(&host, {.label = QStringLiteral("Unchecked")}),
            checkbox(&host, {.value = true, .label = QStringLiteral("Checked")}),
            checkbox(&host, {.label = QStringLiteral("Focused")}),
            checkbox(&host, {.value = true, .label = QStringLiteral("Checked, focused")}),
            checkbox(&host, {.enabled = false, .label = QStringLiteral("Disabled")}),
            checkbox(&host, {.value = true, .enabled = false, .label = QStringLiteral("Checked, disabled")}),
            checkbox(&host, {.label = QStringLiteral("With a sublabel"), .sublabel = sub}),
            checkbox(&host, {.value = true, .label = QStringLiteral("Checked with a sublabel"),
                             .sublabel = sub}),
        };
        // The label doubles as the object name, by which the second callback finds the checkbox to
        // focus.
        for (QWidget *w : all)
          w->setObjectName(static_cast<KestCheckbox *>(w)->props().label);
        test::stackChildren(all, 12, 10);
      },
      [](test::KitHost &host) {
        // Qt gives the keyboard focus to a widget only in the active window, so the host is
        // activated before setFocus.
        QApplication::setActiveWindow(&host);
        host.findChild<KestCheckbox *>(QStringLiteral("Focused"))->setFocus(Qt::TabFocusReason);
      });
  // A window has one focus widget, and the picture above spends it on the unchecked box, so the
  // checked and focused look is taken in a picture of its own.
  test::screenshots(
      QStringLiteral("checkbox-checked-focused"), QSize(220, 40),
      [](test::KitHost &host) {
        test::stackChildren({checkbox(&host, {.value = true, .label = QStringLiteral("Checked, focused")})}, 0, 10);
      },
      [](test::KitHost &host) {
        QApplication::setActiveWindow(&host);
        host.findChild<KestCheckbox *>()->setFocus(Qt::TabFocusReason);
      });
}

} // namespace
} // namespace kest
