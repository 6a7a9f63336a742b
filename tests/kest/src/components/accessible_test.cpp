// What assistive technology reads of every kit control that takes input,
// and what its actions do, through Qt's accessibility interface (what the
// AT-SPI bridge serves).
#include "kest/src/components/button.h"
#include "kest/src/components/checkbox.h"
#include "kest/src/components/context_menu.h"
#include "kest/src/components/input.h"
#include "kest/src/components/popover.h"
#include "kest/src/components/radio.h"
#include "kest/src/components/select.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/text.h"
#include "tests/kest/support/accessible_events.h"
#include "tests/kest/support/accessible_table.h"
#include "tests/kest/support/kit_host.h"
#include "tests/kest/support/manual_clock.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace kest::accessible_test {
namespace {

using test::statesOf;
using test::words;

// Qt caches the interface it makes for a widget and owns it, so callers keep the pointer without
// deleting it. The first query for a widget is what creates its interface.
QAccessibleInterface *a11y(QWidget *w) { return QAccessible::queryAccessibleInterface(w); }

// A shown host with an overlay (for the select's list and the tooltip) that
// counts what the controls' callbacks were told.
struct Scene {
  // Both helpers are children of the host, which deletes them when the scene goes.
  Scene() : host(test::lightTheme(), QSize(400, 300)) {
    new KestOverlay(&host);
    new KestMouseAreaSurface(&host);
  }
  // Gives the control its hinted size at a fixed spot, then shows and activates the host and
  // flushes the manual clock. A test that wants focus has to ask for it after this call, since
  // whatever focus activation handed out is cleared at the end.
  void show(QWidget *control) {
    KestWidget::placeBox(control, QRect(QPoint(20, 20), control->sizeHint()));
    host.show();
    QApplication::setActiveWindow(&host);
    test::ManualClock::flush();
    // Activation focused the first control; each case gives focus itself.
    if (QWidget *focus = QApplication::focusWidget())
      focus->clearFocus();
  }
  KestButton *button(KestButtonProps props) {
    auto *b = new KestButton(props, new KestText({.text = QStringLiteral("Save")}), &host);
    b->setOnPressed([this] { told << QStringLiteral("pressed"); });
    return b;
  }
  // `checked` has three cases: nullopt leaves the item without a check, so it reads neither
  // checkable nor checked; false makes it checkable; true makes it checkable and checked.
  KestMenuItemButton *menuItem(bool enabled, std::optional<bool> checked = std::nullopt) {
    auto *item = new KestMenuItemButton({.enabled = enabled}, new KestText({.text = QStringLiteral("Quit")}),
                                        &host);
    item->setOnPressed([this] { told << QStringLiteral("quit"); });
    item->setChecked(checked);
    return item;
  }
  // The callback records the new value but never writes it back to the props. A bool goes through
  // `arg` as a number, so turning the box on is told as "changed to 1" and turning it off as
  // "changed to 0".
  KestCheckbox *checkbox(KestCheckboxProps props) {
    props.label = QStringLiteral("Remove Git");
    auto *c = new KestCheckbox(props, &host);
    c->setOnChanged([this](bool v) { told << QStringLiteral("changed to %1").arg(v); });
    return c;
  }
  // The second of two radios of a group holding 1.
  QWidget *radio(bool selected, bool enabled, bool groupEnabled = true) {
    // `selected` picks the group's starting value: 2 makes the returned radio the chosen one, 1
    // makes its sibling so.
    auto *group = new KestRadioGroup<int>(
        {.initialValue = selected ? 2 : 1, .enabled = groupEnabled},
        {new KestRadio<int>({.value = 1, .label = QStringLiteral("Cursor")}),
         new KestRadio<int>({.value = 2, .enabled = enabled, .label = QStringLiteral("OpenCode")})},
        &host);
    group->setOnChanged([this](std::optional<int> v) { told << QStringLiteral("chose %1").arg(*v); });
    // The group is shown here because the caller gets just the radio inside it; shown by the
    // caller, the radio would be placed on its own instead of the group.
    show(group);
    return group->wrapLayout()->itemAt(1)->widget();
  }
  KestSelect *select() {
    auto *s = new KestSelect({.minWidth = 120}, &host);
    std::vector<KestSelect::OptionBuilder> options;
    // Each builder copies its label, because it is kept in the vector and runs after the loop's
    // variable is gone. An option's value and its text are the same string, so the initial value
    // "Info" matches the first option.
    for (const QString &label : {QStringLiteral("Info"), QStringLiteral("Error")})
      options.push_back([label] { return new KestOption(label, new KestText({.text = label})); });
    s->setOptions(std::move(options));
    s->setSelectedOptionBuilder([](const QVariant &v) { return new KestText({.text = v.toString()}); });
    s->setInitialValue(QStringLiteral("Info"));
    s->setOnChanged([this](const QVariant &v) { told << QStringLiteral("chose ") + v.toString(); });
    return s;
  }

  // Declared ahead of the host, so the clock is there before any control is built and is destroyed
  // after the host and its children.
  test::ManualClock clock;
  test::KitHost host;
  // One entry for each callback, in call order. The tables compare the entries joined by spaces,
  // so "pressed pressed" means two calls.
  QStringList told;
};

// One case of the table: how to build a control, and what it must answer once it is shown.
struct Row {
  const char *what;
  // Builds the control in the scene and answers the widget asked.
  std::function<QWidget *(Scene &)> build;
  // A field the row leaves out stays at its default, so a row without `told` expects that no
  // callback ran.
  test::AccessibleAnswers answers;
};

TEST(KestAccessible, EveryControlTellsItsRoleNameStatesAndActions) {
  const std::string focusPress = "SetFocus Press";
  const std::string focusPressToggle = "SetFocus Press Toggle";
  using Answers = test::AccessibleAnswers;
  // These four helpers fill in the role, name and empty description that a kind of control shares,
  // and take the states, actions and told calls from the row. Anything else a row sets would be
  // dropped.
  const auto button = [](Answers a) { return Answers{QAccessible::Button, "Save", "", a.states, a.actions, a.told}; };
  const auto checkbox = [](Answers a) {
    return Answers{QAccessible::CheckBox, "Remove Git", "", a.states, a.actions, a.told};
  };
  const auto radio = [](Answers a) {
    return Answers{QAccessible::RadioButton, "OpenCode", "", a.states, a.actions, a.told};
  };
  const auto menuItem = [](Answers a) { return Answers{QAccessible::MenuItem, "Quit", "", a.states, a.actions, a.told}; };
  const Row rows[] = {
      {"button", [](Scene &s) { return s.button({}); },
       button({.states = "focusable", .actions = focusPress, .told = "pressed pressed"})},
      {"disabled button", [](Scene &s) { return s.button({.enabled = false}); }, button({.states = "disabled"})},
      {"button its states controller disables",
       [](Scene &s) {
         // The props still say enabled here; the disabled state comes from the controller alone.
         // Unlike the button disabled by its props, this one stays focusable and keeps SetFocus,
         // and it loses Press.
         KestButton *b = s.button({});
         auto *states = new KestStatesController({}, b);
         b->setStatesController(states);
         states->update(KestState::disabled, true);
         return b;
       },
       button({.states = "disabled focusable", .actions = "SetFocus"})},
      {"button without an action",
       [](Scene &s) { return new KestButton({}, new KestText({.text = QStringLiteral("Save")}), &s.host); },
       button({.states = "focusable", .actions = "SetFocus"})},
      {"icon button",
       [](Scene &s) {
         // There is no child to take a name from, so the name "Close" can come only from the
         // semantics label.
         auto *b = new KestIconButton({.semanticsLabel = QStringLiteral("Close")}, nullptr, &s.host);
         b->setOnPressed([&s] { s.told << QStringLiteral("closed"); });
         return b;
       },
       {QAccessible::Button, "Close", "", "focusable", focusPress, "closed closed"}},
      {"disabled icon button",
       [](Scene &s) {
         auto *b = new KestIconButton({.semanticsLabel = QStringLiteral("Close"), .enabled = false},
                                      nullptr, &s.host);
         // The callback is set even though the button is disabled, so the empty `told` shows that
         // being disabled stops the press, not the lack of a handler.
         b->setOnPressed([&s] { s.told << QStringLiteral("closed"); });
         return b;
       },
       {QAccessible::Button, "Close", "", "disabled", "", ""}},
      {"button in a tooltip",
       [](Scene &s) -> QWidget * {
         KestButton *b = s.button({});
         // The tooltip is what gets placed and shown, while the answers are asked of the button it
         // wraps, whose description becomes the tooltip's text.
         s.show(new KestTooltip(b, QStringLiteral("Saves the project"), &s.host));
         return b;
       },
       {QAccessible::Button, "Save", "Saves the project", "focusable", focusPress, "pressed pressed"}},
      {"menu item", [](Scene &s) { return s.menuItem(true); },
       menuItem({.states = "focusable", .actions = focusPress, .told = "quit quit"})},
      {"checked menu item", [](Scene &s) { return s.menuItem(true, true); },
       menuItem({.states = "focusable checkable checked", .actions = focusPress, .told = "quit quit"})},
      // The menu's items offer their press also while disabled; it does nothing.
      {"disabled menu item", [](Scene &s) { return s.menuItem(false); },
       menuItem({.states = "disabled", .actions = "Press"})},
      {"unchecked checkbox", [](Scene &s) { return s.checkbox({}); },
       checkbox({.states = "focusable checkable", .actions = focusPressToggle,
                 .told = "changed to 1 changed to 1 changed to 1"})},
      {"checked checkbox", [](Scene &s) { return s.checkbox({.value = true}); },
       checkbox({.states = "focusable checkable checked", .actions = focusPressToggle,
                 .told = "changed to 0 changed to 0 changed to 0"})},
      // A disabled checkbox keeps its Tab stop, as the kit's choice controls do.
      {"disabled checkbox", [](Scene &s) { return s.checkbox({.value = true, .enabled = false}); },
       checkbox({.states = "disabled focusable checkable checked", .actions = "SetFocus"})},
      {"radio", [](Scene &s) { return s.radio(false, true); },
       radio({.states = "focusable checkable", .actions = focusPress, .told = "chose 2"})},
      {"chosen radio", [](Scene &s) { return s.radio(true, true); },
       radio({.states = "focusable checkable checked", .actions = focusPress})},
      {"disabled radio", [](Scene &s) { return s.radio(false, false); },
       radio({.states = "disabled focusable checkable", .actions = "SetFocus"})},
      {"radio of a disabled group", [](Scene &s) { return s.radio(true, true, false); },
       radio({.states = "disabled focusable checkable checked", .actions = "SetFocus"})},
      {"select",
       [](Scene &s) {
         // The select is shown as a whole, but its field is the part that answers. Nothing is
         // told, because a press there opens the list without picking a value.
         KestSelect *select = s.select();
         s.show(select);
         return select->field();
       },
       {QAccessible::ComboBox, "Info", "", "focusable hasPopup collapsed", focusPress, ""}},
      {"input's container",
       [](Scene &s) {
         // The name given to the input must not show up on the container, which answers with an
         // empty one; the focus test below finds it on the editor.
         auto *input = new KestInput({}, &s.host);
         input->setAccessibleName(QStringLiteral("Project name"));
         return input;
       },
       {QAccessible::Client, "", "", "", "", ""}},
      {"disabled input's container", [](Scene &s) { return new KestInput({.enabled = false}, &s.host); },
       {QAccessible::Client, "", "", "disabled", "", ""}},
  };
  // Every row gets a fresh scene, so neither focus, told calls nor open popups carry over to the
  // next.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Scene scene;
    QWidget *control = row.build(scene);
    // A builder that returns an inner widget has already shown its outer one. Showing again would
    // place that inner widget by itself, so the host's visibility decides.
    if (!scene.host.isVisible())
      scene.show(control);
    // The calls are fetched through a lambda so that they are read after the actions have run. A
    // checkbox tells the same value each time because its props never change; a radio tells "chose
    // 2" once, since its group then holds 2.
    test::expectAnswers(control, row.answers, [&] { return scene.told; }, [] { test::ManualClock::flush(); });
  }
}

// A press on the select's field opens the list: the field reads expanded,
// its options are list items, the chosen one selected, and a press on
// another picks it and closes the list.
// A listener hears each state that changed, and only those: the bridge
// tells one state per event, the first it finds.
TEST(KestAccessible, AChangeTellsTheStatesThatChangedEachOnItsOwn) {
  Scene scene;
  test::AccessibleEvents events;
  KestButton *save = scene.button({.enabled = false});
  KestMenuItemButton *quit = scene.menuItem(true, false);
  scene.show(save);
  // Queried for the side effect: both interfaces exist before the first state changes.
  a11y(save);
  a11y(quit);
  // Empties the record of what building and showing raised, so the checks below see just the
  // changes made after it.
  events.take();
  // The expected text names the state that changed, not its new value: "disabled" is heard here
  // because the button stops being disabled.
  save->setProps({.enabled = true});
  test::ManualClock::flush();
  EXPECT_EQ(events.take(QStringLiteral("states")), QStringList{QStringLiteral("disabled button \"Save\"")});
  // No flush follows the menu item's setters, so their events must be raised before the setter
  // returns.
  quit->setPopupState(true, true);
  EXPECT_EQ(events.take(QStringLiteral("states")),
            QStringList{QStringLiteral("expanded,collapsed menu-item \"Quit\"")});
  // The item was built with `checked` false, so it is checkable already and "checked" is the one
  // state that moves.
  quit->setChecked(true);
  EXPECT_EQ(events.take(QStringLiteral("states")), QStringList{QStringLiteral("checked menu-item \"Quit\"")});
}

TEST(KestAccessible, TheSelectOpensAndPicksThroughPresses) {
  Scene scene;
  KestSelect *select = scene.select();
  scene.show(select);
  // This interface is kept for the whole test and asked again after each step, so it must answer
  // from the field's current state.
  QAccessibleInterface *field = a11y(select->field());
  field->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  scene.clock.advance(std::chrono::milliseconds(300));
  // Asserted rather than expected, as the options read below depend on an open list.
  ASSERT_TRUE(select->popoverController()->isOpen());
  EXPECT_EQ(statesOf(field->state()), "focusable hasPopup expanded");
  const QList<KestOption *> options = select->options();
  // Guards the indexing of options 0 and 1 further down.
  ASSERT_EQ(options.size(), 2);
  for (KestOption *o : options) {
    QAccessibleInterface *a = a11y(o);
    SCOPED_TRACE(o->value().toString().toStdString());
    EXPECT_EQ(a->role(), QAccessible::ListItem);
    EXPECT_EQ(a->text(QAccessible::Name), o->value().toString());
    // Checks both directions: the first option must be selected and the second must not.
    EXPECT_EQ(a->state().selected, o == options[0]);
    EXPECT_TRUE(a->state().selectable);
    EXPECT_EQ(words(a->actionInterface()->actionNames()), "SetFocus Press");
  }
  a11y(options[1])->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  scene.clock.advance(std::chrono::milliseconds(300));
  EXPECT_FALSE(select->popoverController()->isOpen());
  // A single entry also proves that the press which opened the list reported no change.
  EXPECT_EQ(words(scene.told), "chose Error");
  EXPECT_EQ(field->text(QAccessible::Name), "Error");
}

// The focus is where the keys go: the input's editor (an editable text with
// the input's name), not the input that forwards it; and the button itself.
TEST(KestAccessible, TheFocusIsTheWidgetThatTakesTheKeys) {
  Scene scene;
  auto *input = new KestInput({}, &scene.host);
  input->setAccessibleName(QStringLiteral("Project name"));
  scene.show(input);
  input->setFocus(Qt::TabFocusReason);
  // Focus was asked of the input and has to land on its editor; the checks below make sense only
  // if it did.
  ASSERT_EQ(QApplication::focusWidget(), input->editor());
  QAccessibleInterface *editor = a11y(input->editor());
  EXPECT_EQ(editor->role(), QAccessible::EditableText);
  EXPECT_EQ(editor->text(QAccessible::Name), "Project name");
  EXPECT_TRUE(editor->state().focused);
  EXPECT_TRUE(editor->state().editable);
  EXPECT_FALSE(a11y(input)->state().focused);

  // Added after the host is visible, so it needs its own `show()`: Qt keeps a new child of a
  // visible parent hidden, and a hidden widget can't hold the focus.
  KestButton *button = scene.button({});
  KestWidget::placeBox(button, QRect(QPoint(20, 80), button->sizeHint()));
  button->show();
  button->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(a11y(button)->state().focused);
  EXPECT_FALSE(editor->state().focused);
}

// The role is written as its number, so a menu item named Copy gives "12 Copy". Expected and found
// strings both come from here, which keeps them comparable.
QString on(QAccessible::Role role, const QString &name) { return QStringLiteral("%1 %2").arg(int(role)).arg(name); }

// What the bus says holds the focus: every object answering focused, by
// role and name.
QStringList focusedOnTheBus() {
  // Looks at every widget in the application, not just the focus widget, so a second object
  // claiming the focus makes the list longer and fails the comparison. Qt promises no order for
  // `allWidgets()`, which doesn't matter while one entry is expected.
  QStringList found;
  for (QWidget *w : QApplication::allWidgets())
    if (QAccessibleInterface *a = a11y(w); a && a->state().focused)
      found << on(a->role(), a->text(QAccessible::Name));
  return found;
}

// What the focus was heard on, each time it moved: role and name.
struct FocusHeard {
  FocusHeard() {
    // The role and name are read at the moment of the move, so a passing stop is kept even if the
    // focus leaves at once. Focus moving to no widget adds nothing.
    QObject::connect(qApp, &QApplication::focusChanged, &context, [this](QWidget *, QWidget *now) {
      if (QAccessibleInterface *a = now ? a11y(now) : nullptr)
        heard << on(a->role(), a->text(QAccessible::Name));
    });
  }
  // The connection's receiver: destroying it disconnects the lambda, which holds `this` and must
  // not run after the struct is gone.
  QObject context;
  QStringList heard;
};

// Opened by keyboard, the select's list gives the focus to the chosen
// option at once: its unnamed panel is never heard.
TEST(KestAccessible, TheSelectsListGivesTheFocusToTheChosenOption) {
  Scene scene;
  KestSelect *select = scene.select();
  scene.show(select);
  // Focused before the listener exists, so the field itself isn't in what was heard.
  select->field()->setFocus(Qt::TabFocusReason);
  FocusHeard focus;
  QTest::keyClick(select->field(), Qt::Key_Space);
  scene.clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(select->popoverController()->isOpen());
  // Compares the whole list, so a brief stop on the panel before the option would fail here.
  EXPECT_EQ(focus.heard, QStringList{on(QAccessible::ListItem, "Info")});
}

// Exactly one named object holds the focus as a menu opens, as the focus
// walks its entries and after it closes: never the menu's panel as well,
// nor the button that opened it.
TEST(KestAccessible, OneNamedObjectHoldsTheFocusThroughAMenu) {
  Scene scene;
  KestButton *opener = scene.button({});
  auto *menu = new KestContextMenu(nullptr, {[] { return new KestContextMenuItem({}, new KestText({.text = "Copy"})); },
                                             [] { return new KestContextMenuItem({}, new KestText({.text = "Paste"})); }},
                                   {}, &scene.host);
  menu->setTarget(opener);
  scene.show(menu);
  // Comes after `show`, which clears the focus.
  opener->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(focusedOnTheBus(), QStringList{on(QAccessible::PushButton, "Save")});
  menu->controller()->show();
  test::ManualClock::flush();
  EXPECT_EQ(focusedOnTheBus(), QStringList{on(QAccessible::PopupMenu, "Save")}) << "the menu, under its opener's name";
  for (const char *entry : {"Copy", "Paste"}) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The key goes to the host's window, not to a chosen widget, so Qt delivers it to whatever
    // holds the focus, as for a real key press. The first Down reaches Copy, the second Paste.
    QApplication::sendEvent(scene.host.windowHandle(), &down);
    test::ManualClock::flush();
    EXPECT_EQ(focusedOnTheBus(), QStringList{on(QAccessible::MenuItem, entry)});
  }
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(scene.host.windowHandle(), &escape);
  test::ManualClock::flush();
  EXPECT_FALSE(menu->isOpen());
  // Closing must hand the focus back to the opener, with no entry or panel still claiming it.
  EXPECT_EQ(focusedOnTheBus(), QStringList{on(QAccessible::PushButton, "Save")});
}

} // namespace
} // namespace kest::accessible_test
