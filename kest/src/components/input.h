#pragma once

#include "kest/src/components/accessible_control.h"
#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/theme/components/input.h"
#include "kest/src/theme/decoration.h"
#include "kest/src/theme/text_theme/theme.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/text_editing.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace kest {

class KestContextMenu;
class KestDecorator;
class KestKeyBindings;
class KestDefaultTextStyle;
class KestDisabled;
class KestFlex;
class KestSingleChildHost;

namespace detail {
class KestInputEditor;
}

struct KestInputProps {
  std::optional<TextStyle> style;
  // Merged over the input theme's.
  KestDecoration::Ptr decoration;
  // Absent: the theme's.
  std::optional<EdgeInsets> padding;
  bool enabled = true;
  // Takes the focus when first shown, if its focus scope (else its window)
  // has none.
  bool autofocus = false;

  bool operator==(const KestInputProps &other) const;
};

// How an input looks: the resolved styles and the theme's spacing.
struct KestInputLook {
  TextStyle style;
  TextStyle placeholderStyle;
  KestDecoration::Ptr decoration;
  EdgeInsets padding;
  EdgeInsets inputPadding;
  double gap = 8;
  double minHeight = 0;
  Color cursorColor;
  double cursorWidth = 2;
  std::optional<double> cursorHeight;
  Color selectionColor;
  Alignment placeholderAlignment;
};

KestInputLook resolveInput(const KestInputProps &props, const KestInputTheme &theme,
                           const KestColorScheme &scheme, const KestTextTheme &text);

// Which entries the input's right-click menu offers.
struct KestInputMenuEntries {
  bool cut = false;
  bool copy = false;
  bool paste = false;
  bool selectAll = false;
  bool any() const { return cut || copy || paste || selectAll; }
  bool operator==(const KestInputMenuEntries &) const = default;
};
// Cut and Copy with a selection, Paste when the clipboard holds text, Select
// All when there is text and the selection does not already run over it.
KestInputMenuEntries kestInputMenuEntries(const KestTextEditingValue &value, bool clipboardHasText);

// The kit's one-line text field: a decorated box holding an optional
// leading view, Qt's line editor over a placeholder, and an optional
// trailing view. The editor holds the focus (the input is only its proxy)
// and edits the caller's controller, else the input's own. Assistive
// technology sees the editor, an editable text with the name and the
// focus; the input around it is a plain unnamed container.
class KestInput : public KestPropsWidget<KestInputProps>, public KestAccessibleControl {
  Q_OBJECT
public:
  explicit KestInput(Props props = {}, QWidget *parent = nullptr);
  ~KestInput() override;

  KEST_PROP(std::optional<TextStyle>, style, setStyle)
  KEST_PROP(KestDecoration::Ptr, decoration, setDecoration)
  KEST_PROP(std::optional<EdgeInsets>, padding, setPadding)
  KEST_PROP(bool, enabled, setEnabledProp)
  KEST_PROP(bool, autofocus, setAutofocus)

  // Each takes its widget (null: none) and deletes the one before (later,
  // so a clear button may remove itself as it clears). A KestText
  // placeholder names the editor for assistive technology.
  void setPlaceholder(QWidget *placeholder);
  void setLeading(QWidget *leading);
  void setTrailing(QWidget *trailing);
  QWidget *placeholder() const { return _placeholder; }
  QWidget *leading() const { return _leading; }
  QWidget *trailing() const { return _trailing; }

  // The caller's controller (kept by the caller), or null for the input's
  // own; the text and selection carry over either way.
  void setController(KestTextEditingController *controller);
  KestTextEditingController *controller() const;

  void setInputFormatters(std::vector<KestTextInputFormatter> formatters) {
    _formatters = std::move(formatters);
  }
  void setOnSubmitted(std::function<void(const QString &)> onSubmitted) {
    _onSubmitted = std::move(onSubmitted);
  }

  // The right-click menu while it is open, else null.
  KestContextMenu *menu() const;
  // Opens the right-click menu at `pos` (the editor's coordinates) with the
  // entries that apply now; none apply: no menu.
  void openMenu(QPoint pos);
  void closeMenu();

  // Names the editor (over the placeholder's text).
  void setAccessibleName(const QString &name);

  QAccessible::Role accessibleRole() const override { return QAccessible::Client; }
  KestAccessibleState accessibleState() const override { return {.enabled = props().enabled}; }

  QLineEdit *editor() const;
  KestDecorator *decorator() const { return _decorator; }
  KestDisabled *disabledHost() const { return _disabled; }
  const KestInputLook &look() const { return _look; }
  // No text and no composition.
  bool isEmpty() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QMarginsF paintOverflow() const override;

protected:
  void refresh() override;
  void showEvent(QShowEvent *event) override;
  // Presses on the padding (outside the editor's line) are the field's.
  void mousePressEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  class TextArea;
  void follow(KestTextEditingController *controller);
  void editorEdited();
  void editorMoved();
  void controllerChanged();
  void updateEmpty();
  void syncAccessibleName();
  void setSlot(QWidget *&slot, QWidget *widget);
  void focusIfNone();

  KestInputLook _look;
  std::vector<KestTextInputFormatter> _formatters;
  std::function<void(const QString &)> _onSubmitted;
  KestTextEditingController *_own = nullptr;
  QPointer<KestTextEditingController> _controller;
  detail::KestInputEditor *_editor;
  TextArea *_area;
  KestFlex *_row;
  KestSingleChildHost *_padded;
  KestDecorator *_decorator;
  KestDisabled *_disabled;
  KestSingleChildHost *_placeholderHost;
  KestDefaultTextStyle *_placeholderStyle;
  QWidget *_placeholder = nullptr;
  QWidget *_leading = nullptr;
  QWidget *_trailing = nullptr;
  // Editor and controller are being brought level; their signals are ours.
  bool _syncing = false;
  bool _shownOnce = false;
  QPointer<KestContextMenu> _menu;
  KestKeyBindings *_menuKeys;
  QString _callerName;
};

} // namespace kest
