/*
 * Shows an icon beside a title and description, with optional content beneath, all inside one
 * decorator. The constructor builds the widget tree once; refresh() then resolves the variant's
 * look from the theme and pushes it, together with the texts, into that tree. The bottom and
 * description setters delete the widget they replace, so callers must not keep using the old one.
 */
#include "kest/src/components/alert.h"

#include "kest/src/components/margins_p.h"
#include "kest/src/raw_components/decorator.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

namespace kest {

KestAlert::KestAlert(Props props, QWidget *icon, QWidget *bottom, QWidget *parent)
    : KestPropsWidget(std::move(props), parent) {
  // Outer column: the icon row, then the bottom content across the alert.
  _column = new KestFlex(Axis::vertical);
  _column->flexLayout()->setMainAxisSize(MainAxisSize::min);
  _column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);

  auto *row = new KestFlex(Axis::horizontal);
  row->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::start);
  _iconBox = new KestSingleChildHost();
  row->flexLayout()->addWidget(_iconBox);
  _texts = new KestFlex(Axis::vertical);
  _texts->flexLayout()->setMainAxisSize(MainAxisSize::min);
  _texts->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::start);
  _title = new KestText();
  _description = new KestText();
  _texts->flexLayout()->addWidget(_title);
  _texts->flexLayout()->addWidget(_description);
  row->flexLayout()->addWidget(_texts, 1);
  _column->flexLayout()->addWidget(row);

  _decorator = new KestDecorator(_column, nullptr, false, this);
  // A kit layout, so the decorator's overflow is placed, not clipped.
  auto *layout = new KestFlexLayout(Axis::vertical, this);
  layout->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  layout->addWidget(_decorator, 1);
  _iconTheme = KestIconTheme::merge(_iconBox, {});

  setIcon(icon);
  setBottom(bottom);
  KestAlert::refresh();
}

void KestAlert::setIcon(QWidget *icon) { _iconBox->setChild(icon); }

void KestAlert::setBottom(QWidget *bottom) {
  // Setting the same widget again must stop here, or the delete below would destroy the very
  // widget about to be added. Null just removes the current one.
  if (bottom == _bottom)
    return;
  delete _bottom;
  _bottom = bottom;
  if (_bottom)
    _column->flexLayout()->addWidget(_bottom);
}

void KestAlert::setDescriptionWidget(QWidget *description) {
  if (description == _descriptionWidget)
    return;
  delete _descriptionWidget;
  _descriptionWidget = description;
  // The old style was made for the widget just deleted, so the pointer is cleared before refresh()
  // can reach it.
  _descriptionStyle = nullptr;
  if (_descriptionWidget) {
    // Starts with the look of the last refresh; later refreshes update it through
    // _descriptionStyle.
    _descriptionStyle = KestDefaultTextStyle::merge(_descriptionWidget, _look.descriptionStyle);
    _texts->flexLayout()->addWidget(_descriptionWidget);
  }
  refresh();
}

QMarginsF KestAlert::paintOverflow() const {
  return _decorator ? _decorator->paintOverflow() : QMarginsF();
}

void KestAlert::refresh() {
  if (!_description)
    return; // still being built
  // Without a theme the previous look stays, but the texts and their visibility below are still
  // updated.
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    _look = resolveAlert(*theme->alertTheme(props().variant), *theme->colorScheme(),
                         *theme->textTheme(), theme->radius());
    _decorator->setDecoration(_look.decoration);
    _iconTheme->setValue({.size = _look.iconSize, .color = _look.iconColor});
    _iconBox->setChildPadding(detail::toMargins(_look.iconPadding));
    _texts->flexLayout()->setSpacing(_look.gap);
    _title->setStyle(_look.titleStyle);
    _description->setStyle(_look.descriptionStyle);
    if (_descriptionStyle)
      _descriptionStyle->setValue(_look.descriptionStyle);
  }
  // Presence decides, not content: a title set to an empty string stays visible, while an absent
  // one is hidden.
  _title->setVisible(props().title.has_value());
  _title->setText(props().title.value_or(QString()));
  _description->setText(props().description);
  // The plain text gives way while a description widget is set, and returns once
  // setDescriptionWidget() is called with null.
  _description->setVisible(!_descriptionWidget);
  KestWidget::refresh();
}

} // namespace kest

#include "moc_alert.cpp"
