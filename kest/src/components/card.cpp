/*
 * Builds a card from nested flex boxes and masks its content to the rounded outline only when
 * needed. The constructor nests the child in a body, the body under the title row in a column, the
 * column in a row, and the row in a padded host that carries the mask. refresh resolves the look
 * from the props and theme and pushes it into those layouts; paintEvent draws the decoration from
 * the same look. updateClip runs at the end of refresh and again when the row moves or resizes,
 * since either can change whether the content reaches a corner.
 */
#include "kest/src/components/card.h"

#include "kest/src/components/margins_p.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>

namespace kest {

// Keeps the content inside the card's rounded outline (anti-aliased). Qt
// clips children to rectangles only, so this renders the content through a
// layer; it is on only while the content can reach a corner.
class KestCard::ClipEffect : public QGraphicsEffect {
public:
  using QGraphicsEffect::QGraphicsEffect;
  void setOutline(const QRectF &box, const BorderRadius &radius) {
    _box = box;
    _radius = radius;
    update();
  }

protected:
  void draw(QPainter *painter) override {
    // The source's own pixels (transparent where it paints nothing), not a
    // redraw onto the layer, which would fill it with the window colour.
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset,
                                        QGraphicsEffect::NoPad);
    // The size is in logical units: at a device pixel ratio of 2, a pixmap of 400 by 200 pixels
    // gives bounds of 200 by 100, which matches the outline's units.
    const QRectF bounds(QPointF(offset), source.deviceIndependentSize());
    paintMasked(*painter, bounds, roundedRectPath(_box, _radius), MaskMode::keepInside,
                [&](QPainter &layer) { layer.drawPixmap(offset, source); });
  }

private:
  QRectF _box;
  BorderRadius _radius;
};

KestCard::KestCard(Props props, QWidget *child, QWidget *trailing, QWidget *parent)
    : KestPropsWidget(std::move(props), parent) {
  _titleRow = new KestFlex(Axis::horizontal);
  _titleRow->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::start);
  _title = new KestText();
  _titleRow->flexLayout()->addWidget(_title, 1);

  // The title row spans the card whatever the column's cross alignment,
  // which places only the content.
  _column = new KestFlex(Axis::vertical);
  _column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  _column->flexLayout()->addWidget(_titleRow);
  _body = new KestFlex(Axis::vertical);
  _body->flexLayout()->setMainAxisSize(MainAxisSize::min);
  _column->flexLayout()->addWidget(_body, 1, FlexFit::loose);
  _row = new KestFlex(Axis::horizontal);
  _row->flexLayout()->addWidget(_column, 1);

  _content = new KestSingleChildHost(_row);
  _clip = new ClipEffect(_content);
  // Off until updateClip finds a need; while it is disabled Qt paints the content straight, with
  // no pixmap in between.
  _clip->setEnabled(false);
  _content->setGraphicsEffect(_clip);
  // The filter goes on after _clip exists, because it calls updateClip, which uses _clip
  // unchecked.
  _row->installEventFilter(this);

  auto *layout = new KestFlexLayout(Axis::vertical, this);
  layout->setCrossAxisAlignment(CrossAxisAlignment::stretch);
  layout->setMainAxisSize(MainAxisSize::min);
  layout->addWidget(_content, 1);

  setTrailing(trailing);
  setChild(child);
  KestCard::refresh();
}

QWidget *KestCard::titleRow() const { return _titleRow; }
bool KestCard::masksContent() const { return _clip->isEnabled(); }

void KestCard::setChild(QWidget *child) {
  if (child == _child)
    return;
  delete _child;
  _child = child;
  if (_child)
    _body->flexLayout()->addWidget(_child, 1, FlexFit::loose);
}

void KestCard::setTrailing(QWidget *trailing) {
  if (trailing == _trailing)
    return;
  delete _trailing;
  _trailing = trailing;
  if (_trailing)
    _titleRow->flexLayout()->addWidget(_trailing);
}

void KestCard::refresh() {
  if (!_content)
    return; // still being built
  // Without a theme the last look stays, and the layouts below are still set from it.
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    _look = resolveCard(props(), *theme->cardTheme(), *theme->colorScheme(), *theme->textTheme());
    const double extent = outerShadowExtent(*_look.shadows);
    setPaintOverflow(QMarginsF(extent, extent, extent, extent));
  }
  _content->setChildPadding(detail::toMargins(_look.padding));
  KestFlexLayout *row = _row->flexLayout();
  row->setMainAxisAlignment(_look.rowMainAxisAlignment);
  row->setCrossAxisAlignment(_look.rowCrossAxisAlignment);
  row->setMainAxisSize(_look.rowMainAxisSize);
  KestFlexLayout *column = _column->flexLayout();
  column->setMainAxisAlignment(_look.columnMainAxisAlignment);
  column->setMainAxisSize(_look.columnMainAxisSize);
  _body->flexLayout()->setCrossAxisAlignment(_look.columnCrossAxisAlignment);
  // Without a title there is no title row, and so no gap before the child.
  const bool titled = props().title.has_value();
  _titleRow->setVisible(titled);
  column->setSpacing(titled ? _look.columnGap : 0.0);
  _title->setText(props().title.value_or(QString()));
  _title->setStyle(_look.titleStyle);
  updateClip();
  KestWidget::refresh();
}

bool KestCard::eventFilter(QObject *watched, QEvent *event) {
  // The layout can move or resize the row after refresh has run, so the corner check is repeated
  // here. The event is only watched and goes on to the base class.
  if (watched == _row && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
    updateClip();
  return KestPropsWidget::eventFilter(watched, event);
}

void KestCard::updateClip() {
  const QRectF box(_content->box());
  // The row's geometry is in the content's coordinates, so translating by the box's origin makes
  // it relative to the box: with the box at (4, 4), a row at (16, 16) becomes (12, 12).
  const QRectF child = QRectF(_row->geometry());
  const bool reaches = cardContentReachesCorners(
      box.size(), _look.padding, _look.radius, {child.translated(-box.topLeft())});
  // Left to right here matches paintEvent, so the mask and the painted outline take the same
  // corners.
  _clip->setOutline(box, _look.radius.resolve(TextDirection::ltr));
  _clip->setEnabled(_look.clip != Clip::none && reaches && !_look.radius.isZero());
}

void KestCard::paintEvent(QPaintEvent *) {
  if (!_look.decoration)
    return; // no theme
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  _look.decoration->paint(painter, QRectF(box()), TextDirection::ltr);
}

} // namespace kest

#include "moc_card.cpp"
