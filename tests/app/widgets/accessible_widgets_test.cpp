// What assistive technology reads of the studio's own widgets that take
// input, and what their actions do, through Qt's accessibility interface.
#include "app/widgets/icon_segmented_control.h"
#include "app/widgets/menu_item_tile.h"
#include "app/widgets/text_segmented_control.h"
#include "app/widgets/toolbar_action_button.h"

#include "kest/src/components/button.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/support/accessible_table.h"

#include <QAccessible>
#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tarnwick::accessible_test {
namespace {

constexpr kest::IconData kPhone{0xE163};
constexpr kest::IconData kMonitor{0xE11D};
constexpr kest::IconData kRestart{0xE145};

// A studio window for one row, together with the list that its widgets' callbacks write to.
struct Scene : tarnwick::test::StudioScene {
  template <class W> W *place(W *widget) {
    // Gives the widget the size it asks for, 20 pixels in from the corner. It must already be a
    // child of the host, which is why each builder passes &s.host.
    kest::KestWidget::placeBox(widget, QRect(QPoint(20, 20), widget->sizeHint()));
    return widget;
  }
  QStringList told;
};

// One case: build() creates the control in the given scene and returns the widget whose answers
// are read. The answers are role, name, description, states and actions, then what the callbacks
// left in told, so "1 1" means that the segment with value 1 reported twice.
struct Row {
  const char *what;
  std::function<QWidget *(Scene &)> build;
  kest::test::AccessibleAnswers answers;
};

TEST(StudioAccessible, EveryWidgetThatTakesInputTellsItsStatesAndActions) {
  // Returns the single segments, not the control around them, since each segment answers as its
  // own radio button. The value is 0, so segment 0 is the selected one.
  const auto tabs = [](Scene &s, bool enabled) {
    auto *control = s.place(new TextSegmentedControl<int>(
        0, {{0, "Server"}, {1, "My app"}}, [&s](int v) { s.told << QString::number(v); }, true, enabled,
        &s.host));
    return control->segments();
  };
  const auto icons = [](Scene &s) {
    return s.place(new IconSegmentedControl<int>(0, {{0, "Desktop", kMonitor}, {1, "Mobile", kPhone}},
                                                 [&s](int v) { s.told << QString::number(v); }, true,
                                                 &s.host))
        ->segments();
  };
  // The button has no separate flag for being enabled: an empty onPressed is what disables it.
  const auto toolbar = [](Scene &s, bool enabled) {
    std::function<void()> onPressed;
    if (enabled)
      onPressed = [&s] { s.told << "restarted"; };
    // Returns the inner button, because the role and states are read from it and not from the
    // frame around it.
    return s.place(new ToolbarActionButton(
                       {.semanticsLabel = "Full Restart", .icon = kRestart, .tooltip = "Restarts the server"},
                       onPressed, &s.host))
        ->button();
  };
  // Disabled controls lose "focusable" and offer no action, so nothing may reach told. Pressing
  // the selected tab still reports its value. A segment that shows only an icon gives its label as
  // both name and description. A menu tile without an action is not marked disabled; it just has
  // no Press.
  const Row rows[] = {
      {"selected tab", [&](Scene &s) -> QWidget * { return tabs(s, true)[0]; },
       {QAccessible::RadioButton, "Server", "", "focusable checkable checked selectable selected", "SetFocus Press", "0 0"}},
      {"other tab", [&](Scene &s) -> QWidget * { return tabs(s, true)[1]; },
       {QAccessible::RadioButton, "My app", "", "focusable checkable selectable", "SetFocus Press", "1 1"}},
      {"tab of a disabled pane header", [&](Scene &s) -> QWidget * { return tabs(s, false)[1]; },
       {QAccessible::RadioButton, "My app", "", "disabled checkable selectable", "", ""}},
      {"icon segment", [&](Scene &s) -> QWidget * { return icons(s)[1]; },
       {QAccessible::RadioButton, "Mobile", "Mobile", "focusable checkable selectable", "SetFocus Press", "1 1"}},
      {"segmented icon button",
       [](Scene &s) -> QWidget * {
         // The segment inside is what answers, as a plain button: it has nothing to select, so it
         // is not checkable.
         return s.place(new SegmentedIconButton(kRestart, "Hot Restart", [&s] { s.told << "pressed"; }, true,
                                                &s.host))
             ->segment();
       },
       {QAccessible::Button, "Hot Restart", "Hot Restart", "focusable", "SetFocus Press", "pressed pressed"}},
      {"menu tile",
       [](Scene &s) -> QWidget * {
         // Here the tile itself answers, so there is no inner widget to ask for.
         return s.place(new MenuItemTile("Cursor", kMonitor, [&s] { s.told << "chose"; }, &s.host));
       },
       {QAccessible::MenuItem, "Cursor", "", "", "Press", "chose chose"}},
      {"menu tile without an action",
       [](Scene &s) -> QWidget * { return s.place(new MenuItemTile("Cursor", kMonitor, {}, &s.host)); },
       {QAccessible::MenuItem, "Cursor", "", "", "", ""}},
      {"toolbar button", [&](Scene &s) -> QWidget * { return toolbar(s, true); },
       {QAccessible::Button, "Full Restart", "Restarts the server", "focusable", "SetFocus Press",
        "restarted restarted"}},
      {"toolbar button without an action", [&](Scene &s) -> QWidget * { return toolbar(s, false); },
       {QAccessible::Button, "Full Restart", "Restarts the server", "disabled", "", ""}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // A new scene for each row, so that told starts empty and no earlier widget can hold the
    // focus.
    Scene scene;
    // Built before start(), so the control is already in place when the window is shown.
    QWidget *widget = row.build(scene);
    scene.start();
    // Showing focused the first control; no case is about the focus.
    if (QWidget *focus = QApplication::focusWidget())
      focus->clearFocus();
    // told is handed over as a function so that it can be read after the actions have run; a copy
    // taken here would still be empty.
    kest::test::expectAnswers(widget, row.answers, [&] { return scene.told; });
  }
}

} // namespace
} // namespace tarnwick::accessible_test
