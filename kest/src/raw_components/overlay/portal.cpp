#include "kest/src/raw_components/overlay/portal.h"

#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/raw_components/overlay/placement.h"

#include <QEvent>

#include <cmath>

namespace kest {

// The overlay's child that holds the content and its placement. Its paint
// overflow is the content's, so shadows are not cut.
class KestPortal::Entry : public KestSingleChildHost {
public:
  Entry(KestPortal *portal) : _portal(portal), _placement(new KestPortalPlacement(this)) {}

  KestPortalPlacement *placement() const { return _placement; }

  // The content's box: its size hint, never below its minimum.
  QSize contentSize() const {
    QWidget *content = child();
    if (!content)
      return {0, 0};
    QSize size = content->sizeHint().expandedTo(content->minimumSizeHint());
    size = size.expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
    if (content->hasHeightForWidth())
      size.setHeight(content->heightForWidth(size.width()));
    return size.expandedTo(QSize(0, 0));
  }

protected:
  bool event(QEvent *event) override {
    // The content's size hint or paint overflow changed.
    if (event->type() == QEvent::LayoutRequest && _portal)
      _portal->place();
    return KestSingleChildHost::event(event);
  }

private:
  QPointer<KestPortal> _portal;
  KestPortalPlacement *_placement;
};

KestPortal::KestPortal(QWidget *child, KestPortalBuilder builder, KestPortalAnchor anchor,
                       QWidget *parent)
    : KestSingleChildHost(child, parent), _builder(std::move(builder)),
      _anchor(std::move(anchor)) {}

KestPortal::~KestPortal() {
  unwatchChain();
  removeEntry();
}

QWidget *KestPortal::entry() const { return _entry.data(); }

QWidget *KestPortal::content() const { return _entry ? _entry->child() : nullptr; }

void KestPortal::setPortalVisible(bool visible) {
  if (visible == _visible)
    return;
  _visible = visible;
  if (visible)
    createEntry();
  else
    removeEntry();
}

void KestPortal::setAnchor(KestPortalAnchor anchor) {
  if (anchor == _anchor)
    return;
  _anchor = std::move(anchor);
  place();
}

void KestPortal::createEntry() {
  auto *overlay = KestOverlay::maybeOf(this);
  if (!overlay)
    return; // nowhere to show it; a later show tries again
  _entry = new Entry(this);
  overlay->insert(_entry, this);
  connect(overlay, &KestOverlay::rootResized, _entry, [this] { place(); });
  if (QWidget *content = _builder ? _builder() : nullptr)
    _entry->setChild(content);
  watchChain();
  place();
}

void KestPortal::removeEntry() {
  unwatchChain();
  Entry *entry = _entry.data();
  _entry = nullptr;
  if (!entry)
    return;
  if (auto *overlay = KestOverlay::maybeOf(entry->parentWidget()))
    overlay->remove(entry);
  entry->hide();
  // The entry may be handling the very event that closed it (a key in the
  // panel, a tap on it); it goes once that is done.
  entry->deleteLater();
}

void KestPortal::place() {
  if (!_entry)
    return;
  QWidget *root = _entry->parentWidget();
  if (!root || !isVisible() || !root->isAncestorOf(this)) {
    _entry->hide();
    return;
  }
  QSize size = _entry->contentSize();
  const Size child{double(size.width()), double(size.height())};
  const QRect target = box();
  const QPointF origin = mapTo(root, QPointF(target.topLeft()));
  const Offset targetOrigin{origin.x(), origin.y()};
  const Size targetSize{double(target.width()), double(target.height())};
  const Size overlay{double(root->width()), double(root->height())};
  const TextDirection direction =
      layoutDirection() == Qt::RightToLeft ? TextDirection::rtl : TextDirection::ltr;

  Offset position;
  bool usedFallback = false;
  Offset shift;
  if (const auto *automatic = std::get_if<KestAnchorAuto>(&_anchor)) {
    const KestAutoPlacement placed =
        placeAuto(*automatic, targetOrigin, targetSize, overlay, child, direction);
    position = placed.position;
    usedFallback = placed.usedFallback;
    shift = placed.shift;
  } else if (const auto *manual = std::get_if<KestAnchor>(&_anchor)) {
    position = placeManual(*manual, targetOrigin, targetSize, child, direction);
  } else {
    position = KestPositionDelegate::positionAtPoint(child, overlay, std::get<KestGlobalAnchor>(_anchor).offset);
  }
  // Content whose top is in the overlay ends at its bottom: what is taller
  // than the room below is cut to it (a long menu scrolls inside).
  if (position.dy >= 0 && position.dy < overlay.height && position.dy + size.height() > overlay.height)
    size.setHeight(int(std::floor(overlay.height - position.dy)));
  _entry->placement()->setPlacement(usedFallback, shift);
  placeBox(_entry,
           QRect(QPoint(int(std::lround(position.dx)), int(std::lround(position.dy))), size));
  if (_entry->isHidden())
    _entry->show();
}

void KestPortal::watchChain() {
  unwatchChain();
  QWidget *root = _entry ? _entry->parentWidget() : nullptr;
  for (QWidget *w = this; w && w != root; w = w->parentWidget()) {
    w->installEventFilter(this);
    _watched.append(w);
  }
}

void KestPortal::unwatchChain() {
  for (const auto &w : std::as_const(_watched))
    if (w)
      w->removeEventFilter(this);
  _watched.clear();
}

bool KestPortal::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::ParentChange:
    watchChain();
    place();
    break;
  case QEvent::Move:
  case QEvent::Resize:
  case QEvent::Show:
  case QEvent::Hide:
    place();
    break;
  default:
    break;
  }
  return KestWidget::eventFilter(watched, event);
}

bool KestPortal::event(QEvent *event) {
  if (event->type() == QEvent::LayoutDirectionChange)
    place();
  // Made visible before it was under an overlay: the entry comes now.
  if (event->type() == QEvent::Show && _visible && !_entry)
    createEntry();
  return KestWidget::event(event);
}

} // namespace kest

#include "moc_portal.cpp"
