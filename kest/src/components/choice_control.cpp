/*
 * Supplies the parts of a choice control: a box with a fading mark, a label column and the ways to
 * act on it. The constructor nests the indicator in a decorator and a disabled wrapper, sets that
 * beside the labels in a Row, and wraps the row in a gesture detector and a second disabled
 * wrapper. The owner feeds it through setLabels and apply, which pass text, look and state down.
 * Taps and keys come back up through activate, which calls the owner's action and then releases
 * the focus. The mark itself changes only when apply brings a new marked value.
 */
#include "kest/src/components/choice_control.h"

#include "kest/src/components/margins_p.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/disabled.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/focusable.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/cursor.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/gesture_detector.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/key_bindings.h"
#include "kest/src/utils/text.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kest {

// The mark: the check glyph or the dot, drawn at the fade's opacity.
class KestChoiceParts::Indicator : public KestWidget {
public:
  Indicator(Mark mark, KestAnimationController *fade) : _mark(mark), _fade(fade) {
    setAttribute(Qt::WA_NoSystemBackground);
    // The indicator is the connection's context, so the link ends with it and a late value cannot
    // call a deleted widget.
    connect(fade, &KestAnimationController::valueChanged, this, [this] { update(); });
  }
  void setLook(double size, Color color, double markSize) {
    if (size == _size && color == _color && markSize == _markSize)
      return;
    _size = size;
    _color = color;
    _markSize = markSize;
    updateGeometry();
    update();
  }
  QSize sizeHint() const override { return QSize(ceilPixels(_size), ceilPixels(_size)); }
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent *) override {
    const double opacity = std::clamp(_fade->value(), 0.0, 1.0);
    if (opacity <= 0 || _markSize <= 0)
      return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(opacity);
    const QRectF r = box();
    const QColor color = QColor::fromRgba(_color.value());
    if (_mark == Mark::dot) {
      const double d = _markSize;
      painter.setPen(Qt::NoPen);
      painter.setBrush(color);
      // In a 16 by 16 box at the origin, a dot of 8 runs from 4 to 12 on both axes.
      painter.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
      return;
    }
    QFont font(kKestIconFontFamily);
    // setPixelSize needs a size above 0, and a mark of 0.4 would round to 0.
    font.setPixelSize(std::max(1, int(std::lround(_markSize))));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(r, Qt::AlignCenter, QString::fromUcs4(&kCheckGlyph, 1));
  }

private:
  Mark _mark;
  KestAnimationController *_fade;
  double _size = 16;
  Color _color;
  double _markSize = 0;
};

// The box, then the label column (label, optional sublabel) inside the
// label padding; the column takes at most the width left.
class KestChoiceParts::Row : public KestWidget {
public:
  Row(QWidget *box, KestText *label, KestText *sublabel)
      : _box(box), _label(label), _sublabel(sublabel) {
    for (QWidget *w : {box, static_cast<QWidget *>(label), static_cast<QWidget *>(sublabel)})
      w->setParent(this);
  }
  void setLook(const QMarginsF &labelPadding, bool alignTop) {
    if (labelPadding == _padding && alignTop == _alignTop)
      return;
    _padding = labelPadding;
    _alignTop = alignTop;
    updateGeometry();
    place();
  }
  QSize sizeHint() const override {
    const QSize b = _box->sizeHint();
    // Measured with no real width limit, so the hint does not make the labels wrap;
    // minimumSizeHint counts just the box and lets the labels shrink away.
    const QSize labels = labelsFor(QWIDGETSIZE_MAX);
    return QSize(b.width() + labels.width(), std::max(b.height(), labels.height()));
  }
  QSize minimumSizeHint() const override { return _box->sizeHint(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const QSize b = _box->sizeHint();
    return std::max(b.height(), labelsFor(width - b.width()).height());
  }
  QMarginsF paintOverflow() const override { return _overflow; }

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    place();
  }
  bool event(QEvent *event) override {
    // The row has no QLayout, so a label's changed hint arrives as a LayoutRequest and the row
    // places its children itself.
    if (event->type() == QEvent::LayoutRequest)
      place();
    return KestWidget::event(event);
  }

private:
  std::vector<KestText *> texts() const {
    std::vector<KestText *> out{_label};
    // isHidden stays false for a label whose row is just not shown yet, so it is still measured;
    // isVisible would drop it.
    if (!_sublabel->isHidden())
      out.push_back(_sublabel);
    return out;
  }
  // The label column (padding included) within `width`.
  QSize labelsFor(int width) const {
    const double padH = _padding.left() + _padding.right();
    // With 184 units of width and a left padding of 8, inner is 176: a label that wants 90 keeps
    // it and the result is 98 wide, while one that wants 300 is held to 176.
    const int inner = std::max(0, int(std::floor(width - padH)));
    double w = 0;
    double h = 0;
    for (KestText *t : texts()) {
      const int tw = std::min(t->sizeHint().width(), inner);
      w = std::max(w, double(tw));
      h += t->hasHeightForWidth() ? t->heightForWidth(tw) : t->sizeHint().height();
    }
    return QSize(ceilPixels(w + padH), ceilPixels(h + _padding.top() + _padding.bottom()));
  }
  void place() {
    const QRect area = box();
    const QSize b = _box->sizeHint();
    const QSize labels = labelsFor(area.width() - b.width());
    auto top = [&](int h) { return area.top() + (_alignTop ? 0 : (area.height() - h) / 2); };
    KestWidget::placeBox(_box, QRect(QPoint(area.left(), top(b.height())), b));
    // labels.width() was rounded up with the padding in it, so taking off the rounded-up padding
    // gives back the text width: 98 less 8 is 90.
    const int inner = std::max(0, labels.width() - int(std::ceil(_padding.left() + _padding.right())));
    double y = top(labels.height()) + _padding.top();
    const double x = area.left() + b.width() + _padding.left();
    for (KestText *t : texts()) {
      const int tw = std::min(t->sizeHint().width(), inner);
      const int th = t->hasHeightForWidth() ? t->heightForWidth(tw) : t->sizeHint().height();
      KestWidget::placeBox(t, QRect(int(std::lround(x)), int(std::lround(y)), tw, th));
      y += th;
    }
    // What the box's ring paints outside the row.
    const QRect g = _box->geometry();
    const QMarginsF overflow(std::max(0, area.left() - g.left()), std::max(0, area.top() - g.top()),
                             std::max(0, g.right() - area.right()),
                             std::max(0, g.bottom() - area.bottom()));
    // Asking for a new layout only on a change keeps each placement from setting off another.
    if (overflow != _overflow) {
      _overflow = overflow;
      updateGeometry();
    }
  }

  QWidget *_box;
  KestText *_label;
  KestText *_sublabel;
  QMarginsF _padding;
  bool _alignTop = false;
  QMarginsF _overflow;
};

KestChoiceParts::KestChoiceParts(KestWidget *control, Mark mark, std::function<void()> activate)
    : QObject(control), _control(control), _action(std::move(activate)),
      _fade(new KestAnimationController(std::chrono::milliseconds(100), this)) {
  _indicator = new Indicator(mark, _fade);
  _decorator = new KestDecorator(_indicator);
  _box = new KestDisabled(_decorator, {.disabled = false, .showForbiddenCursor = true});
  _label = new KestText();
  _sublabel = new KestText();
  _sublabel->hide();
  _row = new Row(_box, _label, _sublabel);
  _gestures = new KestGestureDetector();
  _gestures->setBehavior(HitTestBehavior::opaque);
  _gestures->setChild(_row);
  // The box's wrapper takes its dimming from the look in apply; the outer one stays at opacity
  // 1.0, so the box is not dimmed twice.
  _outer = new KestDisabled(_gestures, {.disabled = false, .showForbiddenCursor = true,
                                        .disabledOpacity = 1.0});
  auto *layout = new KestFlexLayout(Axis::vertical, control);
  layout->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  layout->addWidget(_outer, 1);
  applyMouseCursor(_decorator, MouseCursor::click);
  applyMouseCursor(_label, MouseCursor::click);
  applyMouseCursor(_sublabel, MouseCursor::click);

  _gestures->setHandlers({.onTap = [this] { this->activate(); }});
  const auto onKey = [this] { this->activate(); };
  new KestKeyBindings(control, {{Qt::Key_Return, Qt::NoModifier, true, onKey},
                                {Qt::Key_Enter, Qt::NoModifier, true, onKey},
                                {Qt::Key_Space, Qt::NoModifier, true, onKey}});
  // The control holds the focus but the box shows it, so the change is passed on to the decorator.
  _focusable = new KestFocusable(control, true,
                                 [this](bool focused) { _decorator->setFocused(focused); });
}

void KestChoiceParts::setLabels(const QString &label, const std::optional<QString> &sublabel) {
  _label->setText(label);
  _sublabel->setText(sublabel.value_or(QString()));
  // Hiding takes the sublabel out of the row's texts(), so it adds no height. The accessible name
  // is the label alone.
  _sublabel->setVisible(sublabel.has_value());
  setAccessibleNameIfChanged(_control, label);
  _row->updateGeometry();
}

void KestChoiceParts::apply(const KestChoiceLook &look, bool marked, bool enabled, bool acts) {
  _acts = acts;
  // Set before the fade is started below. Rounding up keeps a positive duration under a
  // millisecond from becoming 0.
  _fade->setDuration(std::chrono::ceil<std::chrono::milliseconds>(look.duration));
  // The first call jumps to the end value, so a control that starts marked does not fade in; later
  // calls animate only a change.
  if (!_applied)
    _fade->setValue(marked ? 1 : 0);
  else if (marked != _marked)
    marked ? _fade->forward() : _fade->reverse();
  _applied = true;
  _marked = marked;
  if (!(look == _look)) {
    _look = look;
    _indicator->setLook(look.size, look.markColor, look.markSize);
    _decorator->setDecoration(look.decoration);
    _box->setChildPadding(detail::toMargins(look.boxPadding));
    _label->setStyle(look.labelStyle);
    _sublabel->setStyle(look.sublabelStyle);
    _row->setLook(detail::toMargins(look.labelPadding), look.alignTop);
  }
  // Set outside the comparison, since enabled is not part of the look.
  _box->setProps({.disabled = !enabled, .showForbiddenCursor = true,
                  .disabledOpacity = look.disabledOpacity});
  _outer->setDisabled(!enabled);
}

double KestChoiceParts::markOpacity() const { return _fade->value(); }

QMarginsF KestChoiceParts::paintOverflow() const { return _outer->paintOverflow(); }

void KestChoiceParts::activate() {
  if (!acts())
    return;
  // The action may delete the control and this object with it, so the guard is checked before any
  // member is touched again.
  QPointer<KestChoiceParts> alive(this);
  _action();
  if (alive)
    releaseFocus();
}

// A press on the control does not focus it; the field that had the focus
// gives it up, as long as it lies in the control's focus scope (anywhere in
// the window when there is none).
void KestChoiceParts::releaseFocus() {
  QWidget *focus = QApplication::focusWidget();
  // When the focus lies in the control itself, as after a key press, it stays.
  if (!focus || KestFocusable::holdsFocus(_control, focus))
    return;
  QWidget *area = _control->window();
  if (KestFocusScope *scope = KestFocusScope::of(_control))
    area = scope->host();
  // isAncestorOf is false for the widget itself, hence the separate test for equality.
  if (area && (area == focus || area->isAncestorOf(focus)))
    focus->clearFocus();
}

} // namespace kest

#include "moc_choice_control.cpp"
