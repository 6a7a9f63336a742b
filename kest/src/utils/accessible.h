#pragma once

// The kit's part in Qt's accessibility tree, which Qt's AT-SPI bridge
// serves to outside clients: each kit class that shows something answers a
// role and a name, and Qt's widget interface adds the shown states. Controls
// that take input answer through KestAccessibleControl
// (components/accessible_control.h) instead, states and actions too.

#include <QAccessible>
#include <QString>

#include <functional>

class QWidget;

namespace kest {

// Makes every widget of exactly the class named `className` answer `role`
// and, unless a caller gave it an accessible name, the name `name` derives.
// Installed once per class; later calls for the class do nothing.
void installKestAccessible(const char *className, QAccessible::Role role,
                           std::function<QString(const QWidget *)> name);

// Gives `widget` the accessible name `name` unless it has it already: Qt
// tells every listening client of each call, an unchanged name too, and a
// control that sets its name whenever it is rebuilt would tell them each time.
void setAccessibleNameIfChanged(QWidget *widget, const QString &name);

// Whether anyone hears the kit's announcements: a client of Qt's bridge,
// or a handler given to `takeAccessibilityEvents`. They are made only then.
bool accessibilityListened();
// Tells the listeners of `event`: the bridge, or the handler taking them.
void announceAccessibility(QAccessibleEvent *event);
// Hands the kit's announcements to `handler` in place of the bridge (null:
// back to the bridge), as a recorder of what a listener hears.
void takeAccessibilityEvents(QAccessible::UpdateHandler handler);

// Keeps Qt's focus events from the bridge until the events queued now are
// handled, then tells where the focus is, once, if it moved: a change of
// layout that takes the focus through the controls that go, on its way to
// where it lands, is heard as the one move it is.
void holdFocusAnnouncements();

} // namespace kest
