/*
 * Shows a row of text segments and reports a tap as the index of the segment. The setters store
 * their value and run sync, which fits the number of buttons to the items and pushes label,
 * selection, surface and tap handler into each button. A tap only calls the callback; the
 * selection moves when the owner passes new items.
 */
#include "app/widgets/text_segmented_control.h"

#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/text_role.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"

namespace tarnwick {
using namespace kest;

TextSegmentButton::TextSegmentButton(QString label, QWidget *parent)
    : SegmentBox(nullptr, parent), _label(new KestText({.text = label, .softWrap = false}, this)) {
  setChild(_label);
  setChildPadding(QMarginsF(6, 2, 6, 2));
  setAccessibleName(label);
  // A call made by the base constructor would not reach this override, so the first style is set
  // here, once the label exists.
  showLook();
}

void TextSegmentButton::setLabel(const QString &label) {
  _label->setText(label);
  setAccessibleName(label);
}

void TextSegmentButton::showLook() {
  if (!_label)
    return; // still being built
  const KestThemeData::Ptr theme = KestTheme::forWidget(this);
  if (!theme)
    return;
  const KestColorScheme &scheme = *theme->colorScheme();
  TextStyle style = KestTextRole{14, FontWeight::w500}.apply(theme->textTheme()->small());
  style.color = selected() || hovered() ? scheme.foreground() : scheme.mutedForeground();
  _label->setStyle(style);
}

TextSegmentedControlBase::TextSegmentedControlBase(bool onMutedSurface, QWidget *parent)
    : SegmentTrack(onMutedSurface, nullptr, parent), _row(new KestFlex(Axis::horizontal, this)) {
  _row->flexLayout()->setMainAxisSize(MainAxisSize::min);
  setChild(_row);
}

void TextSegmentedControlBase::setItems(const std::vector<TextSegmentItem> &items) {
  if (items == _items)
    return;
  _items = items;
  sync();
}

void TextSegmentedControlBase::setInteractive(bool interactive) {
  if (interactive == _interactive)
    return;
  _interactive = interactive;
  sync();
}

// Callbacks cannot be compared, so this one syncs each time, while setItems and setInteractive
// return early on an equal value.
void TextSegmentedControlBase::setOnIndexTapped(std::function<void(int)> onTapped) {
  _onTapped = std::move(onTapped);
  sync();
}

void TextSegmentedControlBase::setOnMutedSurface(bool onMutedSurface) {
  SegmentTrack::setOnMutedSurface(onMutedSurface);
  sync();
}

void TextSegmentedControlBase::sync() {
  // The row may have lost or gained buttons, so the pointers are collected anew. The cast below
  // relies on the factory making nothing but TextSegmentButton.
  _segments.clear();
  for (QWidget *segment : resizeSegmentRow(_row, _items.size(),
                                           [this] { return new TextSegmentButton(QString(), _row); }))
    _segments.push_back(static_cast<TextSegmentButton *>(segment));
  for (std::size_t i = 0; i < _items.size(); ++i) {
    TextSegmentButton *segment = _segments[i];
    segment->setLabel(_items[i].label);
    segment->setSelected(_items[i].selected);
    segment->setOnMutedSurface(onMutedSurface());
    // The handler holds the index and looks up the callback at the tap. An empty handler makes the
    // segment inert.
    if (_interactive && _onTapped)
      segment->setOnTap([this, i] { _onTapped(int(i)); });
    else
      segment->setOnTap({});
  }
}

} // namespace tarnwick

#include "moc_text_segmented_control.cpp"
