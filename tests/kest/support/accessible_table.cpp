#include "tests/kest/support/accessible_table.h"

#include <gtest/gtest.h>

#include <utility>

namespace kest::test {

std::string words(const QStringList &list) { return list.join(' ').toStdString(); }

std::string statesOf(const QAccessible::State &s) {
  QStringList out;
  const std::pair<bool, const char *> flags[] = {
      {s.disabled, "disabled"},   {s.focusable, "focusable"},   {s.focused, "focused"},
      {s.checkable, "checkable"}, {s.checked, "checked"},       {s.selectable, "selectable"},
      {s.selected, "selected"},   {s.hasPopup, "hasPopup"},     {s.expanded, "expanded"},
      {s.collapsed, "collapsed"},
  };
  for (const auto &[set, word] : flags)
    if (set)
      out << QString::fromLatin1(word);
  return words(out);
}

void expectAnswers(QWidget *widget, const AccessibleAnswers &expected, const std::function<QStringList()> &told,
                   const std::function<void()> &settle) {
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(widget);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), expected.role);
  EXPECT_EQ(a->text(QAccessible::Name), expected.name);
  EXPECT_EQ(a->text(QAccessible::Description), expected.description);
  EXPECT_EQ(statesOf(a->state()), expected.states);
  QAccessibleActionInterface *actions = a->actionInterface();
  ASSERT_NE(actions, nullptr);
  EXPECT_EQ(words(actions->actionNames()), expected.actions);
  QStringList done = actions->actionNames();
  done.removeAll(QAccessibleActionInterface::setFocusAction());
  done << QAccessibleActionInterface::pressAction();
  for (const QString &action : done) {
    actions->doAction(action);
    if (settle)
      settle();
  }
  EXPECT_EQ(words(told()), expected.told);
}

} // namespace kest::test
