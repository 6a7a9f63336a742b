#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kest {

// Follows the keyboard focus of one control: focused while the focus widget
// is the control or one of its logical descendants. It reads the focus when
// attached and whenever its control changes, and reports changes only.
class KestFocusable : public QObject {
  Q_OBJECT
public:
  // Called with the focused flag at once and after every change, so the
  // control draws (or drops) its ring.
  using Builder = std::function<void(bool focused)>;
  using OnFocusChange = std::function<void(bool focused)>;

  // Lives as long as `control` (its parent).
  explicit KestFocusable(QWidget *control, bool canRequestFocus = true, Builder builder = {},
                         OnFocusChange onFocusChange = {});

  QWidget *control() const { return _control; }
  // Follows another control, reading its focus at once.
  void setControl(QWidget *control);
  bool isFocused() const { return _focused; }

  bool canRequestFocus() const { return _canRequestFocus; }
  // Tab focus, or none; losing it while focused clears the focus.
  void setCanRequestFocus(bool canRequestFocus);

  void setBuilder(Builder builder);
  void setOnFocusChange(OnFocusChange onFocusChange) { _onFocusChange = std::move(onFocusChange); }

  // Whether `focus` is `control` or one of its logical descendants.
  static bool holdsFocus(const QWidget *control, const QWidget *focus);

signals:
  void focusedChanged(bool focused);

private:
  void applyPolicy();
  void setFocused(bool focused, bool report);

  QPointer<QWidget> _control;
  bool _canRequestFocus;
  bool _focused = false;
  Builder _builder;
  OnFocusChange _onFocusChange;
};

// The text input's wrapper for an on-screen keyboard's toolbar: this system
// has none, so it is the field itself and adds no widget.
struct KestKeyboardToolbar {
  static QWidget *wrap(QWidget *child, QWidget *focusNode = nullptr) {
    Q_UNUSED(focusNode);
    return child;
  }
};

} // namespace kest
