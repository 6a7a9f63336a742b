/*
 * Works the select through simulated taps, keys and hovering, and reads back the popover's state,
 * the focus, the highlight, the scroll offset and the accessibility data. SelectScene puts a
 * select and an input into a shown host that also holds an overlay and a mouse area surface, and
 * records the reported changes. Time moves only when a test advances the clock, so tests open the
 * popover and let 200 ms pass before they look at the list. A pick puts the focus back on the
 * field, which later key presses depend on.
 */
#include "kest/src/components/input.h"
#include "kest/src/components/popover.h"
#include "kest/src/components/select.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/text.h"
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

// The default choice, "Info", is neither first nor last, so focus landing on it cannot be mistaken
// for focus on the first option, and Tab has somewhere to go.
const QStringList kLevels{"Debug", "Info", "Warning", "Error"};

using test::pressKey;

// A select of `labels` (each its own value) at (20, 20).
KestSelect *selectOf(QWidget *parent, const QStringList &labels, const QVariant &initial,
                     std::optional<double> minWidth = 120) {
  auto *select = new KestSelect({.minWidth = minWidth}, parent);
  std::vector<KestSelect::OptionBuilder> options;
  // Options are handed over as builders, which the select may call after this loop has ended; each
  // therefore captures its label by value.
  for (const QString &label : labels)
    options.push_back([label] { return new KestOption(label, new KestText({.text = label})); });
  select->setOptions(std::move(options));
  select->setSelectedOptionBuilder(
      [](const QVariant &value) { return new KestText({.text = value.toString()}); });
  select->setInitialValue(initial);
  // Placed last, so that sizeHint() is asked of a select that already has its options and its
  // value.
  KestWidget::placeBox(select, QRect(QPoint(20, 20), select->sizeHint()));
  return select;
}

// The clock is declared before the host so that it outlives the widgets. The pointer is created
// only once the host is shown and, being declared later, goes first. The callback captures `this`,
// so a scene must not be moved.
struct SelectScene {
  explicit SelectScene(const QStringList &labels = kLevels, QVariant initial = QStringLiteral("Info"))
      : host(test::lightTheme(), QSize(400, 560)) {
    new KestOverlay(&host);
    new KestMouseAreaSurface(&host);
    select = selectOf(&host, labels, initial);
    select->setOnChanged([this](const QVariant &v) { changes.push_back(v.toString()); });
    input = new KestInput({}, &host);
    KestWidget::placeBox(input, QRect(200, 20, 160, 32));
    host.show();
    // QApplication::focusWidget() answers only for an active window, and many checks below depend
    // on it.
    QApplication::setActiveWindow(&host);
    pointer = std::make_unique<test::Pointer>(&host);
    pointer->moveTo({1, 1});
    test::ManualClock::flush();
    // Showing and activating the host may have focused a widget; each test is to begin with no
    // focus at all.
    if (QWidget *focus = QApplication::focusWidget())
      focus->clearFocus();
  }
  QPointF fieldCentre() const {
    return QRectF(select->field()->rect()).center() +
           QPointF(select->field()->mapTo(&host, QPoint()));
  }
  // Works for an option or a chevron box: the box is relative to the widget's parent, so the
  // parent's origin in the host is added.
  QPointF centreOf(QWidget *w) const {
    return QRectF(KestWidget::boxGeometry(w)).center() +
           QPointF(w->parentWidget()->mapTo(&host, QPoint()));
  }
  // ASSERT_TRUE in a helper returns from the helper only: if the popover fails to open, the
  // failure is recorded but the test goes on.
  void open() {
    pointer->click(fieldCentre());
    clock.advance(200ms);
    ASSERT_TRUE(select->popoverController()->isOpen());
  }
  // Answers null when no option has that value, so a caller that uses the result unchecked must
  // name a label it has put in.
  KestOption *option(const QString &label) const {
    for (KestOption *o : select->options())
      if (o->value() == label)
        return o;
    return nullptr;
  }

  test::ManualClock clock;
  test::KitHost host;
  KestSelect *select;
  KestInput *input;
  std::unique_ptr<test::Pointer> pointer;
  std::vector<QString> changes;
};

TEST(KestSelect, TheFieldIsAComboBoxNamedByTheChosenOption) {
  SelectScene scene;
  QWidget *field = scene.select->field();
  EXPECT_GE(KestWidget::boxGeometry(scene.select).width(), 120);
  EXPECT_EQ(field->focusPolicy(), Qt::TabFocus);
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(field);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ComboBox);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Info"));
  scene.select->setInitialValue(QStringLiteral("Error"));
  // Asks the interface fetched earlier, so the name has to follow the present choice and not the
  // one at the time of the query.
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Error"));
  EXPECT_TRUE(scene.changes.empty()); // setInitialValue is no change of the user's
}

TEST(KestSelect, OpeningFocusesTheChosenOptionAndMarksItSelected) {
  SelectScene scene;
  scene.open();
  ASSERT_EQ(scene.select->options().size(), 4);
  KestOption *info = scene.option("Info");
  EXPECT_EQ(QApplication::focusWidget(), info);
  EXPECT_TRUE(info->highlighted());
  // The List role belongs to the widget around the scroll view, not to the scroll view itself.
  QAccessibleInterface *list =
      QAccessible::queryAccessibleInterface(scene.select->list()->parentWidget());
  EXPECT_EQ(list->role(), QAccessible::List);
  for (KestOption *o : scene.select->options()) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(o);
    EXPECT_EQ(a->role(), QAccessible::ListItem);
    EXPECT_EQ(a->text(QAccessible::Name), o->value().toString());
    // Compared option by option, so exactly one may report itself selected.
    EXPECT_EQ(a->state().selected, o == info);
  }
  // Four options fit without scrolling, so neither chevron is called for.
  EXPECT_FALSE(scene.select->canScrollUp());
  EXPECT_FALSE(scene.select->canScrollDown());
}

TEST(KestSelect, TheOpenListIsAsWideAsTheFieldsBox) {
  SelectScene scene;
  scene.open();
  QWidget *panel = scene.select->popover()->panel();
  ASSERT_NE(panel, nullptr);
  // However short the labels; the field's rect holds its ring as well, and
  // the list follows the box.
  EXPECT_EQ(KestWidget::boxGeometry(panel).width(), KestWidget::boxGeometry(scene.select->field()).width());
}

TEST(KestSelect, PickingTheChosenValueClosesRefocusesAndChangesNothing) {
  // Each round builds a fresh scene, so the pick by key and the pick by pointer start from the
  // same state.
  for (bool byKey : {false, true}) {
    SelectScene scene;
    scene.open();
    if (byKey)
      pressKey(&scene.host, Qt::Key_Return); // the focused, chosen option
    else
      scene.pointer->click(scene.centreOf(scene.option("Info")));
    // No time passes between the pick and this check: the controller reports closed at once.
    EXPECT_FALSE(scene.select->popoverController()->isOpen()) << byKey;
    EXPECT_EQ(QApplication::focusWidget(), scene.select->field());
    EXPECT_TRUE(scene.changes.empty());
    // Picking the chosen value again does not clear it.
    EXPECT_EQ(scene.select->controller()->values(), QList<QVariant>{QStringLiteral("Info")});
  }
}

TEST(KestSelect, PickingAnotherValueTellsOnChangedOnce) {
  SelectScene scene;
  int notified = 0;
  // Counts the controller's own signal beside the select's callback: a single pick may fire each
  // of them only once.
  QObject::connect(scene.select->controller(), &KestSelectController::changed, [&] { ++notified; });
  scene.open();
  scene.pointer->click(scene.centreOf(scene.option("Warning")));
  EXPECT_EQ(scene.changes, std::vector<QString>{"Warning"});
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(scene.select->field()->accessibleName(), QStringLiteral("Warning"));
}

TEST(KestSelect, KeysOpenMoveBetweenOptionsPickAndClose) {
  SelectScene scene;
  scene.select->field()->setFocus();
  pressKey(&scene.host, Qt::Key_Return);
  scene.clock.advance(200ms);
  ASSERT_TRUE(scene.select->popoverController()->isOpen());
  ASSERT_EQ(QApplication::focusWidget(), scene.option("Info"));
  pressKey(&scene.host, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), scene.option("Warning"));
  pressKey(&scene.host, Qt::Key_Return);
  EXPECT_EQ(scene.changes, std::vector<QString>{"Warning"});
  // The next key goes to whichever widget has the focus, so the Space below opens the list only
  // because the field has it again.
  EXPECT_EQ(QApplication::focusWidget(), scene.select->field());

  // Space on the field opens; Space in the list closes without a choice.
  pressKey(&scene.host, Qt::Key_Space);
  scene.clock.advance(200ms);
  ASSERT_TRUE(scene.select->popoverController()->isOpen());
  pressKey(&scene.host, Qt::Key_Space);
  EXPECT_FALSE(scene.select->popoverController()->isOpen());
  // Key_Enter is the keypad's key, distinct from the Key_Return used above; the field opens on
  // both.
  pressKey(&scene.host, Qt::Key_Enter);
  scene.clock.advance(200ms);
  ASSERT_TRUE(scene.select->popoverController()->isOpen());
  pressKey(&scene.host, Qt::Key_Escape);
  EXPECT_FALSE(scene.select->popoverController()->isOpen());
  // Still the one pick of "Warning": closing by Space or Escape adds nothing.
  EXPECT_EQ(scene.changes.size(), 1u);
}

TEST(KestSelect, ATapOnTheFieldTakesTheFocusFromAFieldBeingEditedThenToggles) {
  SelectScene scene;
  scene.input->editor()->setFocus();
  ASSERT_TRUE(scene.input->editor()->hasFocus());
  scene.pointer->press(scene.fieldCentre());
  EXPECT_FALSE(scene.input->editor()->hasFocus());
  // The press alone takes the focus from the editor and opens the list. The release must not
  // toggle it again, or the second tap below would open it instead of closing it.
  EXPECT_TRUE(scene.select->popoverController()->isOpen());
  scene.pointer->release(scene.fieldCentre());
  scene.clock.advance(200ms);
  // The field is in the popover's group: a second tap only toggles.
  scene.pointer->click(scene.fieldCentre());
  EXPECT_FALSE(scene.select->popoverController()->isOpen());
}

TEST(KestSelect, HighlightFollowsHoverAndFocusTheLaterWinning) {
  SelectScene scene;
  scene.open();
  KestOption *info = scene.option("Info");
  KestOption *error = scene.option("Error");
  ASSERT_TRUE(info->highlighted()); // focused
  scene.pointer->moveTo(scene.centreOf(error));
  EXPECT_TRUE(error->highlighted());
  scene.pointer->moveTo(scene.centreOf(info));
  EXPECT_FALSE(error->highlighted());
  EXPECT_TRUE(info->highlighted());
  // The pointer leaves the focused option: it loses the highlight.
  scene.pointer->moveTo(scene.centreOf(error));
  EXPECT_FALSE(info->highlighted());
  // Losing the highlight does not move the focus: the two are kept apart.
  EXPECT_EQ(QApplication::focusWidget(), info);
  // Focus moving on highlights again.
  pressKey(&scene.host, Qt::Key_Tab);
  // Tab goes on from the focused "Info" and not from "Error", where the pointer still rests.
  EXPECT_TRUE(scene.option("Warning")->highlighted());
}

// Counts from 0: manyLabels(3) gives "Option 0", "Option 1" and "Option 2".
QStringList manyLabels(int n) {
  QStringList out;
  for (int i = 0; i < n; ++i)
    out << QStringLiteral("Option %1").arg(i);
  return out;
}

TEST(KestSelect, ALongListShowsTheChevronsItCanScrollTowardsAndHoverScrollsIt) {
  SelectScene scene(manyLabels(30), QStringLiteral("Option 0"));
  scene.open();
  KestScrollView *list = scene.select->list();
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(scene.select->canScrollUp());
  EXPECT_TRUE(scene.select->canScrollDown());
  QWidget *entry = scene.select->popover()->portal()->entry();
  EXPECT_LE(KestWidget::boxGeometry(entry).height(), 384 + 2);
  const double max = list->maxOffset();
  // Leaves room for more than three steps of 30, so the offsets of 30 and 60 checked below are not
  // cut short by the end of the list.
  ASSERT_GT(max, 90);

  // The down box is the last child of the list's column.
  QWidget *panel = list->parentWidget();
  QWidget *down = nullptr;
  // Looks among the panel's direct children for a visible one that begins lower than the list; the
  // last match is kept.
  for (QWidget *w : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
    if (w != list && w->isVisible() && w->geometry().top() > list->geometry().top())
      down = w;
  ASSERT_NE(down, nullptr);
  scene.pointer->moveTo(scene.centreOf(down));
  scene.clock.advance(190ms);
  // Hovering does not scroll at once: after 190 ms nothing has moved. At 220 ms one step of 30 has
  // been made, at 240 ms two.
  EXPECT_EQ(list->offset(), 0);
  scene.clock.advance(30ms); // the first step of 20 ms
  EXPECT_DOUBLE_EQ(list->offset(), 30);
  EXPECT_TRUE(scene.select->canScrollUp());
  EXPECT_TRUE(scene.select->canScrollDown());
  scene.clock.advance(20ms);
  EXPECT_DOUBLE_EQ(list->offset(), 60);
  scene.clock.advance(2000ms);
  // 2000 ms allow a hundred steps of 20 ms, 3000 in distance if nothing stopped them; the offset
  // ends exactly at the maximum.
  EXPECT_DOUBLE_EQ(list->offset(), max);
  EXPECT_FALSE(scene.select->canScrollDown());

  // Leaving the up box stops at once (after the step under way).
  scene.pointer->moveTo({1, 1});
  // Set directly, with the pointer away from the chevrons, to reach a place from which both
  // directions are open. The flush lets the select take note of it before it is asked.
  list->setOffset(max / 2);
  test::ManualClock::flush();
  EXPECT_TRUE(scene.select->canScrollUp());
  EXPECT_TRUE(scene.select->canScrollDown());
}

TEST(KestSelect, OpeningScrollsTheChosenOptionIntoView) {
  SelectScene scene(manyLabels(30), QStringLiteral("Option 25"));
  scene.open();
  KestOption *chosen = scene.option("Option 25");
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), chosen);
  EXPECT_GT(scene.select->list()->offset(), 0);
  const QRect shown = scene.select->list()->rect();
  // Mapped into the list's coordinates, so the test below asks for the whole option to be in view
  // and not just a part of it.
  const QRect at(chosen->mapTo(scene.select->list(), QPoint()), chosen->size());
  EXPECT_TRUE(shown.contains(at));
}

TEST(KestSelectScreenshots, ClosedOpenAndALongList) {
  test::ManualClock clock;
  auto build = [](const QStringList &labels, const QString &initial) {
    // Labels and value are captured as copies, so the builder does not depend on how long the
    // arguments of build() live.
    return [labels, initial](test::KitHost &host) {
      new KestOverlay(&host);
      new KestMouseAreaSurface(&host);
      selectOf(&host, labels, initial);
    };
  };
  // The returned step refers to the test's clock, which must outlive it. Without a hover label the
  // pointer stays at (1, 1), off the list.
  auto openAndHover = [&](std::optional<QString> hover) {
    return [&clock, hover](test::KitHost &host) {
      QApplication::setActiveWindow(&host);
      // The select is found in the host, so the builder must have run before this step.
      auto *select = host.findChild<KestSelect *>();
      select->popoverController()->show();
      // Lets the opening come to rest first, so that the options stand in their final places when
      // the pointer is aimed at one.
      clock.advance(300ms);
      test::Pointer pointer(&host);
      pointer.moveTo({1, 1});
      if (hover)
        for (KestOption *o : select->options())
          if (o->value() == *hover)
            pointer.moveTo(QPointF(o->mapTo(&host, o->rect().center())));
      // Gives the highlight time to settle after the pointer has moved.
      clock.advance(100ms);
    };
  };
  test::screenshots(QStringLiteral("select-closed"), QSize(180, 70), build(kLevels, "Info"));
  // Hovers "Warning" while "Info" is chosen, so the shot shows the highlight and the selected mark
  // on different options.
  test::screenshots(QStringLiteral("select-open"), QSize(180, 200), build(kLevels, "Info"),
                    openAndHover(QStringLiteral("Warning")));
  test::screenshots(QStringLiteral("select-long"), QSize(200, 460),
                    build(manyLabels(30), "Option 12"), openAndHover(std::nullopt));
}

} // namespace
} // namespace kest
