#include "kest/src/components/input.h"
#include "kest/src/components/input_p.h"

#include "kest/src/components/context_menu.h"
#include "kest/src/components/margins_p.h"
#include "kest/src/i18n/localizations_delegate.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/disabled.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/extensions/text_style.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/text.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kest {

namespace detail {

KestNoCursorStyle::KestNoCursorStyle() : QProxyStyle() {}

int KestNoCursorStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                   const QWidget *widget) const {
  if (metric == PM_TextCursorWidth)
    return 0;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

KestInputEditor::KestInputEditor(QWidget *parent)
    : QLineEdit(parent), _style(new KestNoCursorStyle) {
  _style->setParent(this);
  setStyle(_style);
  setFrame(false);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  // The kit's menu, never Qt's.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QLineEdit::cursorPositionChanged, this, &KestInputEditor::restartBlink);
  connect(this, &QLineEdit::textChanged, this, &KestInputEditor::restartBlink);
  connect(this, &QLineEdit::selectionChanged, this, [this] { update(); });
}

KestInputEditor::~KestInputEditor() {
  _blink.cancel();
  // The proxy goes with the editor; Qt must not reach it meanwhile.
  setStyle(nullptr);
}

void KestInputEditor::setCursorLook(const KestEditorCursor &cursor) {
  if (cursor == _cursor)
    return;
  _cursor = cursor;
  update();
}

bool KestInputEditor::cursorShown() const {
  return hasFocus() && isEnabled() && _blinkOn && !_methodHidesCursor && !hasSelectedText();
}

QRectF KestInputEditor::cursorBox() const {
  // Qt's cursor rectangle starts 5 pixels before the cursor's x and is a
  // line high (plus one).
  const QRect r = cursorRect();
  const double x = r.left() + 5;
  const double line = std::max(0, r.height() - 1);
  const double height = _cursor.height.value_or(line);
  return QRectF(x, r.top() + (line - height) / 2, _cursor.width, height);
}

KestTextEditingValue KestInputEditor::value() const {
  const int cursor = cursorPosition();
  if (!hasSelectedText())
    return {text(), KestTextSelection::collapsed(cursor)};
  const int start = selectionStart();
  const int end = selectionEnd();
  return {text(), {cursor == start ? end : start, cursor}};
}

void KestInputEditor::showValue(const KestTextEditingValue &value) {
  if (text() != value.text)
    setText(value.text);
  const KestTextSelection &s = value.selection;
  if (!s.isValid() || this->value().selection == s)
    return;
  if (s.isCollapsed())
    setCursorPosition(s.extent);
  else
    setSelection(s.base, s.extent - s.base);
}

void KestInputEditor::paintEvent(QPaintEvent *event) {
  QLineEdit::paintEvent(event);
  if (!cursorShown() || _cursor.width <= 0)
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(cursorBox(), QColor::fromRgba(_cursor.color.value()));
}

void KestInputEditor::keyPressEvent(QKeyEvent *event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Accepted even without a handler, so an Enter never reaches the
    // bindings of whatever opened the field's dialog or panel.
    event->accept();
    if (_onSubmit)
      _onSubmit();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void KestInputEditor::inputMethodEvent(QInputMethodEvent *event) {
  QLineEdit::inputMethodEvent(event);
  const bool composing = !event->preeditString().isEmpty();
  bool hides = false;
  if (composing)
    for (const QInputMethodEvent::Attribute &a : event->attributes())
      if (a.type == QInputMethodEvent::Cursor)
        hides = a.length == 0;
  _methodHidesCursor = hides;
  update();
  if (composing != _composing) {
    _composing = composing;
    emit compositionChanged();
  }
}

void KestInputEditor::focusInEvent(QFocusEvent *event) {
  QLineEdit::focusInEvent(event);
  restartBlink();
  emit focusChangedTo(true);
}

void KestInputEditor::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  _blink.cancel();
  update();
  emit focusChangedTo(false);
}

void KestInputEditor::restartBlink() {
  _blink.cancel();
  _blinkOn = true;
  update();
  scheduleBlink();
}

void KestInputEditor::scheduleBlink() {
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (!hasFocus() || flash <= 0)
    return;
  _blink = KestClock::singleShot(std::chrono::milliseconds(flash / 2), this, [this] {
    _blinkOn = !_blinkOn;
    update();
    scheduleBlink();
  });
}

} // namespace detail

namespace {


QColor qColor(Color c) { return QColor::fromRgba(c.value()); }

} // namespace

bool KestInputProps::operator==(const KestInputProps &other) const {
  return style == other.style && contract::fieldEquals(decoration, other.decoration) &&
         padding == other.padding && enabled == other.enabled && autofocus == other.autofocus;
}

KestInputLook resolveInput(const KestInputProps &props, const KestInputTheme &theme,
                           const KestColorScheme &scheme, const KestTextTheme &text) {
  const TextStyle style =
      text.muted().copyWith({.color = scheme.foreground()}).merge(theme.style).merge(props.style);
  const TextStyle placeholder =
      fallback(text.muted().merge(theme.placeholderStyle), {.color = scheme.mutedForeground()});
  KestDecoration::Ptr decoration = theme.decoration;
  if (props.decoration)
    decoration = decoration ? decoration->merge(props.decoration) : props.decoration;
  return {
      .style = style,
      .placeholderStyle = placeholder,
      .decoration = decoration,
      .padding = pick(props.padding, theme.padding, EdgeInsets::fromLTRB(10, 4, 10, 4)),
      .inputPadding = pick(theme.inputPadding, EdgeInsets::zero()),
      .gap = pick(theme.gap, 8.0),
      .minHeight = theme.constraints ? theme.constraints->minHeight : 0.0,
      .cursorColor = scheme.primary(),
      .cursorWidth = pick(theme.cursorWidth, 2.0),
      .cursorHeight = theme.cursorHeight,
      .selectionColor = scheme.selection(),
      .placeholderAlignment = pick(theme.placeholderAlignment, alignment::centerStart),
  };
}

KestInputMenuEntries kestInputMenuEntries(const KestTextEditingValue &value,
                                          bool clipboardHasText) {
  const KestTextSelection &s = value.selection;
  const bool selected = s.isValid() && !s.isCollapsed();
  const bool allSelected = s.isValid() && s.start() == 0 && s.end() == value.text.size();
  return {.cut = selected,
          .copy = selected,
          .paste = clipboardHasText,
          .selectAll = !value.text.isEmpty() && !allSelected};
}

// The editor over the placeholder: the editor as wide as the area and its
// own height, centred; the placeholder at its size by its alignment.
class KestInput::TextArea : public KestWidget {
public:
  TextArea(QLineEdit *editor, KestSingleChildHost *placeholder)
      : _editor(editor), _placeholder(placeholder) {
    placeholder->setParent(this);
    editor->setParent(this);
    editor->raise();
  }
  // After each relayout (a placeholder's text changed, say).
  std::function<void()> onRelayout;

  void setLook(const QMarginsF &padding, Alignment alignment) {
    if (padding == _padding && alignment == _alignment)
      return;
    _padding = padding;
    _alignment = alignment;
    updateGeometry();
    place();
  }
  QSize sizeHint() const override {
    const QSize e = _editor->sizeHint();
    const QSize p = _placeholder->isHidden() ? QSize() : _placeholder->sizeHint();
    return QSize(ceilPixels(std::max(p.width(), 0) + _padding.left() + _padding.right()),
                 ceilPixels(std::max(e.height(), p.height()) + _padding.top() + _padding.bottom()));
  }
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    place();
  }
  bool event(QEvent *event) override {
    if (event->type() == QEvent::LayoutRequest) {
      place();
      // A placeholder's new text names the editor anew.
      if (onRelayout)
        onRelayout();
    }
    return KestWidget::event(event);
  }

private:
  void place() {
    const QRectF inner = QRectF(box()).marginsRemoved(_padding);
    const int eh = _editor->sizeHint().height();
    // Qt keeps the text its own margin inside the editor; the editor
    // reaches out by it, so text and placeholder start at the same edge.
    _editor->setGeometry(QRectF(inner.left() - kEditorMargin,
                                inner.top() + (inner.height() - eh) / 2,
                                inner.width() + 2 * kEditorMargin, eh)
                             .toRect());
    const QSize ph = _placeholder->sizeHint().boundedTo(inner.size().toSize());
    const Alignment a = _alignment.resolve(directionOf(this));
    const double x = inner.left() + (inner.width() - ph.width()) * (a.x + 1) / 2;
    const double y = inner.top() + (inner.height() - ph.height()) * (a.y + 1) / 2;
    KestWidget::placeBox(_placeholder,
                         QRect(int(std::lround(x)), int(std::lround(y)), ph.width(), ph.height()));
  }

  // QLineEdit's horizontal text margin.
  static constexpr double kEditorMargin = 2;

  QLineEdit *_editor;
  KestSingleChildHost *_placeholder;
  QMarginsF _padding;
  Alignment _alignment = alignment::centerStart;
};

KestInput::KestInput(Props props, QWidget *parent) : KestPropsWidget(std::move(props), parent) {
  KestAccessibleControl::install();
  _editor = new detail::KestInputEditor;
  _placeholderHost = new KestSingleChildHost;
  _placeholderHost->hide();
  _placeholderStyle = new KestDefaultTextStyle(_placeholderHost, TextStyle{});
  _area = new TextArea(_editor, _placeholderHost);
  _area->onRelayout = [this] { syncAccessibleName(); };
  _row = new KestFlex(Axis::horizontal);
  _row->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::center);
  _padded = new KestSingleChildHost(_row);
  _decorator = new KestDecorator(_padded);
  _disabled = new KestDisabled(_decorator, {.disabled = false});
  auto *layout = new KestFlexLayout(Axis::vertical, this);
  layout->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  layout->addWidget(_disabled, 1);
  setSlot(_leading, nullptr);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  // The editor is the one stop of traversal.
  setFocusPolicy(Qt::NoFocus);
  setFocusProxy(_editor);

  connect(_editor, &QLineEdit::textEdited, this, &KestInput::editorEdited);
  connect(_editor, &QLineEdit::cursorPositionChanged, this, &KestInput::editorMoved);
  connect(_editor, &QLineEdit::selectionChanged, this, &KestInput::editorMoved);
  connect(_editor, &QLineEdit::textChanged, this, &KestInput::updateEmpty);
  connect(_editor, &detail::KestInputEditor::compositionChanged, this, &KestInput::updateEmpty);
  connect(_editor, &detail::KestInputEditor::focusChangedTo, this, [this](bool focused) {
    _decorator->setFocused(focused);
    if (!focused)
      closeMenu();
    refresh();
  });
  // Any text change closes the menu; Escape is bound on the editor only
  // while it is open, so it closes the menu before a caller's binding on
  // the input sees it.
  connect(_editor, &QLineEdit::textChanged, this, &KestInput::closeMenu);
  _menuKeys = new KestKeyBindings(_editor);
  connect(_editor, &QWidget::customContextMenuRequested, this, &KestInput::openMenu);
  _editor->setOnSubmit([this] {
    if (_onSubmitted)
      _onSubmitted(controller()->text());
  });

  follow(nullptr);
  KestInput::refresh();
}

KestInput::~KestInput() {
  if (_controller)
    disconnect(_controller, nullptr, this, nullptr);
  disconnect(_editor, nullptr, this, nullptr);
}

KestContextMenu *KestInput::menu() const { return _menu; }

void KestInput::openMenu(QPoint pos) {
  closeMenu();
  KestOverlay *overlay = KestOverlay::maybeOf(this);
  if (!props().enabled || !overlay)
    return;
  const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
  const KestInputMenuEntries entries =
      kestInputMenuEntries(_editor->value(), clip && clip->hasText() && !clip->text().isEmpty());
  if (!entries.any())
    return;
  const std::shared_ptr<KestLocalizationsData> texts = KestLocalizations::of(this, false);
  const KestLocalizationsData_input_en &labels = texts->input();
  QPointer<detail::KestInputEditor> editor = _editor;
  KestMenuItems items;
  auto add = [&items](const QString &label, std::function<void()> action) {
    items.push_back([label, action] {
      auto *item = new KestContextMenuItem({}, new KestText({.text = label}));
      item->setOnPressed(action);
      return item;
    });
  };
  if (entries.cut)
    add(labels.cut(), [editor] {
      if (editor)
        editor->cut();
    });
  if (entries.copy)
    add(labels.copy(), [editor] {
      if (editor)
        editor->copy();
    });
  if (entries.paste)
    add(labels.paste(), [editor] {
      if (editor)
        editor->paste();
    });
  if (entries.selectAll)
    add(labels.selectAll(), [this, editor, pos] {
      if (!editor)
        return;
      editor->selectAll();
      // Back at the same point with Cut and Copy, once the press is over.
      QMetaObject::invokeMethod(
          this, [this, pos] { openMenu(pos); }, Qt::QueuedConnection);
    });
  const QPointF at = _editor->mapTo(overlay->root(), QPointF(pos));
  auto *menu = new KestContextMenu(
      nullptr, std::move(items),
      {.anchor = KestGlobalAnchor(Offset{at.x(), at.y()}), .menuVisible = true, .focusable = false},
      this);
  menu->setGeometry(0, 0, 0, 0);
  _menu = menu;
  connect(menu->controller(), &KestPopoverController::changed, this, [this, menu] {
    if (menu == _menu && !menu->isOpen())
      closeMenu();
  });
  _menuKeys->setBindings({{.key = Qt::Key_Escape, .action = [this] { closeMenu(); }}});
  menu->show();
}

void KestInput::closeMenu() {
  _menuKeys->setBindings({});
  KestContextMenu *menu = std::exchange(_menu, nullptr);
  if (!menu)
    return;
  menu->closeMenu();
  // It may be handling the very press that closed it.
  menu->deleteLater();
}

QLineEdit *KestInput::editor() const { return _editor; }

KestTextEditingController *KestInput::controller() const { return _controller; }

void KestInput::setController(KestTextEditingController *controller) {
  if (controller ? controller == _controller : _controller == _own)
    return;
  if (controller) {
    follow(controller);
    delete std::exchange(_own, nullptr);
    return;
  }
  // The input's own starts where the caller's was.
  const KestTextEditingValue carried = _controller ? _controller->value() : KestTextEditingValue{};
  _own = new KestTextEditingController(QString(), this);
  _own->setValue(carried);
  follow(_own);
}

void KestInput::follow(KestTextEditingController *controller) {
  if (!controller) {
    if (!_own)
      _own = new KestTextEditingController(QString(), this);
    controller = _own;
  }
  if (_controller)
    disconnect(_controller, nullptr, this, nullptr);
  _controller = controller;
  connect(controller, &KestTextEditingController::changed, this, &KestInput::controllerChanged);
  connect(controller, &QObject::destroyed, this, [this] {
    // A caller's controller gone: the input edits its own again.
    _controller = nullptr;
    setController(nullptr);
  });
  controllerChanged();
}

void KestInput::controllerChanged() {
  if (!_controller)
    return;
  const KestTextEditingValue value = _controller->value();
  if (!(_editor->value() == value)) {
    _syncing = true;
    _editor->showValue(value);
    _syncing = false;
  }
  updateEmpty();
}

// Every user edit: formatted, shown, then handed to the controller.
void KestInput::editorEdited() {
  if (_syncing || !_controller)
    return;
  const KestTextEditingValue edited = _editor->value();
  const KestTextEditingValue formatted = applyFormatters(_formatters, _controller->value(), edited);
  if (!(formatted == edited)) {
    _syncing = true;
    _editor->showValue(formatted);
    _syncing = false;
  }
  _controller->setValue(formatted);
}

void KestInput::editorMoved() {
  // While the texts differ an edit is under way; its textEdited follows.
  if (_syncing || !_controller || _editor->text() != _controller->text())
    return;
  _controller->setSelection(_editor->value().selection);
}

bool KestInput::isEmpty() const { return _editor->text().isEmpty() && !_editor->composing(); }

void KestInput::updateEmpty() {
  const bool show = _placeholder && isEmpty();
  if (show == !_placeholderHost->isHidden())
    return;
  _placeholderHost->setVisible(show);
  _area->updateGeometry();
}

void KestInput::setPlaceholder(QWidget *placeholder) {
  if (placeholder == _placeholder)
    return;
  _placeholder = placeholder;
  _placeholderHost->setChild(placeholder);
  updateEmpty();
  syncAccessibleName();
  _area->updateGeometry();
}

void KestInput::setSlot(QWidget *&slot, QWidget *widget) {
  if (widget != slot) {
    if (slot) {
      slot->hide();
      slot->deleteLater();
    }
    slot = widget;
  }
  KestFlexLayout *layout = _row->flexLayout();
  while (QLayoutItem *item = layout->takeAt(0))
    delete item;
  if (_leading)
    layout->addWidget(_leading);
  layout->addWidget(_area, 1);
  if (_trailing)
    layout->addWidget(_trailing);
  for (QWidget *w : {_leading, _trailing})
    if (w) {
      w->setParent(_row);
      w->show();
    }
}

void KestInput::setLeading(QWidget *leading) { setSlot(_leading, leading); }
void KestInput::setTrailing(QWidget *trailing) { setSlot(_trailing, trailing); }

void KestInput::setAccessibleName(const QString &name) {
  _callerName = name;
  syncAccessibleName();
}

void KestInput::syncAccessibleName() {
  QString name = _callerName;
  if (auto *text = qobject_cast<KestText *>(_placeholder); name.isEmpty() && text)
    name = text->props().text;
  if (_editor->accessibleName() != name)
    _editor->setAccessibleName(name);
}

QSize KestInput::sizeHint() const {
  QSize s = layout()->sizeHint();
  s.setHeight(std::max(s.height(), ceilPixels(_look.minHeight)));
  return s;
}

QSize KestInput::minimumSizeHint() const {
  QSize s = layout()->minimumSize();
  s.setHeight(std::max(s.height(), ceilPixels(_look.minHeight)));
  return s;
}

QMarginsF KestInput::paintOverflow() const { return _disabled->paintOverflow(); }

void KestInput::refresh() {
  if (!_disabled)
    return; // still being built
  // The route that shows it gives it the focus.
  KestFocusScope::setAutofocus(_editor, props().autofocus);
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    _look = resolveInput(props(), *theme->inputTheme(), *theme->colorScheme(), *theme->textTheme());
    const TextDirection direction = directionOf(this);
    _decorator->setDecoration(_look.decoration);
    _padded->setChildPadding(detail::toMargins(_look.padding.resolve(direction)));
    _row->flexLayout()->setSpacing(_look.gap);
    _area->setLook(detail::toMargins(_look.inputPadding.resolve(direction)),
                   _look.placeholderAlignment);
    _placeholderStyle->setValue(_look.placeholderStyle);

    const QFont font = toQFont(_look.style);
    if (_editor->font() != font)
      _editor->setFont(font);
    // Dimming is the wrapper's, so every group has the one text colour; an
    // unfocused selection is not painted.
    QPalette palette = _editor->palette();
    const QColor text = qColor(_look.style.color.value_or(Color(0xFF000000)));
    palette.setColor(QPalette::All, QPalette::Text, text);
    palette.setColor(QPalette::All, QPalette::HighlightedText, text);
    palette.setColor(QPalette::All, QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::All, QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::All, QPalette::Highlight,
                     _editor->hasFocus() ? qColor(_look.selectionColor) : QColor(Qt::transparent));
    if (palette != _editor->palette())
      _editor->setPalette(palette);
    _editor->setCursorLook(
        {.color = _look.cursorColor, .width = _look.cursorWidth, .height = _look.cursorHeight});
    _disabled->setProps(
        {.disabled = !props().enabled, .disabledOpacity = theme->disabledOpacity()});
  }
  _editor->setEnabled(props().enabled);
  syncAccessibleName();
  KestWidget::refresh();
}

void KestInput::mousePressEvent(QMouseEvent *event) {
  if (!props().enabled || !_editor->isEnabled()) {
    KestWidget::mousePressEvent(event);
    return;
  }
  _editor->setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::LeftButton) {
    // The nearest place on the line.
    const QPoint at = _editor->mapFrom(this, event->position().toPoint());
    _editor->setCursorPosition(_editor->cursorPositionAt(QPoint(at.x(), _editor->height() / 2)));
  }
  event->accept();
}

void KestInput::contextMenuEvent(QContextMenuEvent *event) {
  if (!props().enabled || !_editor->isEnabled()) {
    event->ignore();
    return;
  }
  _editor->setFocus(Qt::MouseFocusReason);
  openMenu(_editor->mapFrom(this, event->pos()));
  event->accept();
}

void KestInput::showEvent(QShowEvent *event) {
  KestWidget::showEvent(event);
  if (std::exchange(_shownOnce, true))
    return;
  if (!props().autofocus)
    return;
  focusIfNone();
  // Again after what showed the field took the focus for its panel.
  afterFrame(this, [this] { focusIfNone(); });
}

// A scope's host or a page holding the focus itself (a route's or a
// popover's panel after it opened) counts as no focus in the scope.
void KestInput::focusIfNone() {
  QWidget *area = window();
  if (KestFocusScope *scope = KestFocusScope::of(this))
    area = scope->host();
  QWidget *focus = window()->focusWidget();
  if (!area || (focus && focus != area && !KestFocusScope::holdsFocus(focus) && area->isAncestorOf(focus)))
    return;
  _editor->setFocus(Qt::OtherFocusReason);
}

} // namespace kest

#include "moc_input.cpp"
#include "moc_input_p.cpp"
