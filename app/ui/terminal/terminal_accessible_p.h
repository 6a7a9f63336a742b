#pragma once

#include <QAccessibleWidget>

namespace tarnwick {

class InteractiveTerminalView;

// The terminal view to assistive technology: a terminal named by its
// accessible name whose text is the view's text (terminal_screen_text.h),
// with the program's cursor as the caret and the mouse selection.
class TerminalAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  explicit TerminalAccessible(InteractiveTerminalView *view);

  // Serves every terminal view; once per process.
  static void install();

  void *interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;

  void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
  int selectionCount() const override;
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override;
  // The program moves its cursor, not the reader.
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override;
  using QAccessibleWidget::text;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint &point) const override;
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
  // Null once the view is being torn down.
  InteractiveTerminalView *view() const;
};

} // namespace tarnwick
