/*
 * Makes small interface parts (icons, texts, gaps, dialog buttons) and limits a child's width with
 * WidthCap. Button actions go through later(), so they run from the event loop and not inside the
 * press. WidthCap cuts its size hint to the cap and gives the child its whole box, placing it
 * again on a resize or a layout request.
 */
#include "app/ui/ui_parts_p.h"

#include "app/widgets/first_that_fits.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/gap.h"
#include "kest/src/raw_components/navigator/navigator.h"

#include <QResizeEvent>
#include <QTimer>

namespace tarnwick {

kest::KestIcon *icon(char32_t codePoint, double size, std::optional<kest::Color> color) {
  return new kest::KestIcon({.icon = {codePoint}, .size = size, .color = color});
}

kest::KestText *text(const QString &value, std::optional<kest::TextStyle> style) {
  return new kest::KestText({.text = value, .style = std::move(style)});
}

QWidget *textColumn(const QStringList &texts, double spacing) {
  auto *column = new kest::KestFlex(kest::Axis::vertical);
  column->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
  column->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::stretch);
  column->flexLayout()->setSpacing(spacing);
  for (const QString &line : texts)
    column->flexLayout()->addWidget(text(line));
  return column;
}

QWidget *space(double pixels) { return new kest::KestGap(pixels / 4.0); }

// The press handler has returned by the time the action runs, so the action may close the dialog
// that holds the button. If the context is destroyed first, Qt drops the call.
std::function<void()> later(QObject *context, std::function<void()> action) {
  return [context, action = std::move(action)] { QTimer::singleShot(0, context, action); };
}

kest::KestButton *dialogAction(const QString &label, kest::KestButtonVariant variant, QWidget *parent,
                               std::function<void()> onPressed) {
  auto *button = new kest::KestButton({.variant = variant}, text(label), parent);
  button->setObjectName(label);
  // A button without an action is shown disabled.
  if (onPressed)
    button->setOnPressed(later(button, std::move(onPressed)));
  else
    button->setEnabledProp(false);
  return button;
}

// Does nothing when the page is not inside a navigator.
void popWith(QWidget *page, std::any value) {
  if (kest::KestNavigator *navigator = kest::KestNavigator::maybeOf(page))
    navigator->pop(std::move(value));
}

WidthCap::WidthCap(QWidget *child, QWidget *parent) : KestWidget(parent), _child(child) {
  _child->setParent(this);
  _child->show();
}

// Negative caps count as 0, and an unchanged cap returns early to spare the parent a new layout.
void WidthCap::setCap(int cap) {
  cap = std::max(0, cap);
  if (cap == _cap)
    return;
  _cap = cap;
  updateGeometry();
}

// A FirstThatFits child is measured by the candidate it picks for the cap, but never lower than
// its own hint. With a cap of 200, a picked hint of 180 by 30 and a child's hint of 260 by 40, the
// result is 180 by 40.
QSize WidthCap::sizeHint() const {
  QWidget *measured = _child;
  if (auto *fits = qobject_cast<FirstThatFits *>(_child))
    if (QWidget *picked = fits->pick(_cap))
      measured = picked;
  const QSize hint = measured->sizeHint();
  return {std::min(hint.width(), _cap), std::max(hint.height(), _child->sizeHint().height())};
}

// A minimum width of 0 lets a layout squeeze the widget below its hint, while the height is kept.
QSize WidthCap::minimumSizeHint() const { return {0, sizeHint().height()}; }

bool forwardLayoutRequest(QWidget *widget, QEvent *event) {
  if (event->type() != QEvent::LayoutRequest)
    return false;
  widget->updateGeometry();
  return true;
}

QMarginsF WidthCap::paintOverflow() const { return overflowPixels(_child).toMarginsF(); }

bool WidthCap::event(QEvent *event) {
  // The child's hint can change while this widget's size does not, and then no resize event would
  // place it again.
  if (forwardLayoutRequest(this, event))
    placeBox(_child, box());
  return KestWidget::event(event);
}

void WidthCap::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  placeBox(_child, box());
}

} // namespace tarnwick

#include "moc_ui_parts_p.cpp"
