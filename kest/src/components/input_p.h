#pragma once

// The text input's editor: Qt's line editor drawn in the kit's look.
#include "kest/src/utils/clock.h"
#include "kest/src/utils/color.h"
#include "kest/src/utils/text_editing.h"

#include <QLineEdit>
#include <QProxyStyle>

#include <functional>
#include <optional>

namespace kest::detail {

// Zero-width text cursor: Qt would paint it in the text colour, the editor
// paints the kit's own.
class KestNoCursorStyle : public QProxyStyle {
public:
  KestNoCursorStyle();
  int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr) const override;
};

struct KestEditorCursor {
  Color color;
  double width = 2;
  std::optional<double> height; // absent: the line's
  bool operator==(const KestEditorCursor &) const = default;
};

class KestInputEditor : public QLineEdit {
  Q_OBJECT
public:
  explicit KestInputEditor(QWidget *parent = nullptr);
  ~KestInputEditor() override;

  void setCursorLook(const KestEditorCursor &cursor);
  const KestEditorCursor &cursorLook() const { return _cursor; }
  // Whether the kit's cursor is drawn now (focused, in the blink's on
  // phase, not hidden by an input method).
  bool cursorShown() const;
  // Where the kit's cursor is drawn, in the editor's coordinates.
  QRectF cursorBox() const;
  // A composition is under way (Qt keeps it outside `text()`).
  bool composing() const { return _composing; }

  // The value the editor shows, as the controller holds it.
  KestTextEditingValue value() const;
  void showValue(const KestTextEditingValue &value);

  // Enter and keypad Enter; accepted even without a handler.
  void setOnSubmit(std::function<void()> onSubmit) { _onSubmit = std::move(onSubmit); }

signals:
  void focusChangedTo(bool focused);
  void compositionChanged();

protected:
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void inputMethodEvent(QInputMethodEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  void restartBlink();
  void scheduleBlink();

  KestNoCursorStyle *_style;
  KestEditorCursor _cursor;
  bool _blinkOn = true;
  bool _composing = false;
  bool _methodHidesCursor = false;
  KestTimerHandle _blink;
  std::function<void()> _onSubmit;
};

} // namespace kest::detail
