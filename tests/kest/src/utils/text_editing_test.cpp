/*
 * Checks that a text and its selection stay consistent when either one changes. The controller
 * clamps selections into its text and notifies on real changes, while formatters turn a proposed
 * edit into the value to keep, each working on the result of the one before.
 */
#include "kest/src/utils/text_editing.h"

#include <gtest/gtest.h>

namespace kest {
namespace {

// Base and extent may come in either order; a base after the extent is a backward selection.
KestTextEditingValue at(const QString &text, int base, int extent) {
  return {text, {base, extent}};
}

TEST(KestTextEditingController, SetTextPutsTheCursorAtTheEndAndNotifiesOnChangesOnly) {
  KestTextEditingController controller;
  int changed = 0;
  QObject::connect(&controller, &KestTextEditingController::changed, [&] { ++changed; });
  controller.setText(QStringLiteral("abc"));
  EXPECT_EQ(controller.selection(), KestTextSelection::collapsed(3));
  controller.setText(QStringLiteral("abc"));
  EXPECT_EQ(changed, 1);
  controller.setSelection({3, 1});
  EXPECT_EQ(controller.selection().start(), 1);
  EXPECT_EQ(controller.selection().end(), 3);
  // With three characters, 9 becomes 3 and -4 becomes 0. The direction is kept, so base still lies
  // after extent.
  controller.setSelection({9, -4}); // clamped into the text
  EXPECT_EQ(controller.selection(), (KestTextSelection{3, 0}));
  controller.clear();
  EXPECT_EQ(controller.value(), at(QString(), 0, 0));
  // The first setText, the two selections and clear make four; the repeated "abc" adds none.
  EXPECT_EQ(changed, 4);
}

TEST(KestTextInputFormatters, AllowOnlyKeepsMatchesAndMovesTheSelectionBack) {
  const KestTextInputFormatter allow =
      kestAllowOnly(QRegularExpression(QStringLiteral("[A-Za-z0-9_]")));
  struct Case {
    KestTextEditingValue edit;
    KestTextEditingValue expected;
  };
  const Case cases[] = {
      {at("My-App 2", 8, 8), at("MyApp2", 6, 6)},
      {at("a-b", 2, 2), at("ab", 1, 1)},  // cursor after the dropped hyphen
      {at("a-b", 1, 1), at("ab", 1, 1)},  // cursor before it
      {at("--ab", 0, 4), at("ab", 0, 2)}, // a selection's ends move apart
      {at("a b", 3, 1), at("ab", 2, 1)},  // base after extent
      {at("", 0, 0), at("", 0, 0)},
      {at("é", 1, 1), at("", 0, 0)},
  };
  // Each end moves back by the number of characters dropped before it. In "a b" with base 3 and
  // extent 1, the space lies before the base only, giving 2 and 1.
  for (const Case &c : cases)
    EXPECT_EQ(allow({}, c.edit), c.expected) << c.edit.text.toStdString();
}

TEST(KestTextInputFormatters, RunInOrderOnThePreviousResult) {
  std::vector<KestTextInputFormatter> formatters{
      kestAllowOnly(QRegularExpression(QStringLiteral("[A-Za-z0-9_]"))),
      [](const KestTextEditingValue &, const KestTextEditingValue &next) {
        return KestTextEditingValue{next.text.toLower(), next.selection};
      },
      // Sees the old value: refuses anything longer than five.
      [](const KestTextEditingValue &old, const KestTextEditingValue &next) {
        return next.text.size() > 5 ? old : next;
      },
  };
  EXPECT_EQ(applyFormatters(formatters, at("ab", 2, 2), at("A-B c", 5, 5)), at("abc", 3, 3));
  // "abcdeF" is six long after lowercasing, so the last formatter returns the old value, cursor
  // included.
  EXPECT_EQ(applyFormatters(formatters, at("abcde", 5, 5), at("abcdeF", 6, 6)), at("abcde", 5, 5));
  EXPECT_EQ(applyFormatters({}, {}, at("x", 1, 1)), at("x", 1, 1));
}

} // namespace
} // namespace kest
