#pragma once

// Rows of the accessibility tables: what Qt's accessibility interface (what
// the AT-SPI bridge serves) answers for a control, and what its actions did.
#include <QAccessible>
#include <QStringList>

#include <functional>
#include <string>

class QWidget;

namespace kest::test {

struct AccessibleAnswers {
  QAccessible::Role role;
  QString name;
  QString description;
  // The set states among disabled, focusable, focused, checkable, checked,
  // selectable, selected, hasPopup, expanded and collapsed, in that order.
  std::string states;
  std::string actions;
  // What the control's callbacks heard after every offered action but
  // SetFocus, then a press asked for whether offered or not.
  std::string told;
};

std::string words(const QStringList &list);
std::string statesOf(const QAccessible::State &state);

// Checks `widget`'s answers against `expected`, doing the actions and
// `settle` after each; `told` answers what the callbacks heard.
void expectAnswers(QWidget *widget, const AccessibleAnswers &expected, const std::function<QStringList()> &told,
                   const std::function<void()> &settle = {});

} // namespace kest::test
