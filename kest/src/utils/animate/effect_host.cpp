#include "kest/src/utils/animate/effect_host.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

QSize grown(QSize size, const QMarginsF &padding) {
  if (!size.isValid())
    return size;
  return QSize(ceilPixels(size.width() + padding.left() + padding.right()),
               ceilPixels(size.height() + padding.top() + padding.bottom()));
}

} // namespace

// Places the one child; a layout, so the host's hints and height-for-width
// follow the child through Qt's own propagation.
class KestSingleChildHost::Layout : public QLayout {
public:
  // Set up before it is the host's layout: each change after that would ask
  // the host for a layout pass.
  explicit Layout(KestSingleChildHost *host) : _host(host) {
    setContentsMargins(0, 0, 0, 0);
    setSizeConstraint(QLayout::SetNoConstraint);
    host->setLayout(this);
  }
  ~Layout() override { delete _item; }

  void addItem(QLayoutItem *item) override {
    delete _item;
    _item = item;
  }
  int count() const override { return _item ? 1 : 0; }
  QLayoutItem *itemAt(int index) const override { return index == 0 ? _item : nullptr; }
  QLayoutItem *takeAt(int index) override {
    if (index != 0)
      return nullptr;
    return std::exchange(_item, nullptr);
  }

  QSize sizeHint() const override { return hint(&QLayoutItem::sizeHint); }
  QSize minimumSize() const override { return hint(&QLayoutItem::minimumSize); }
  QSize maximumSize() const override {
    return _item ? grown(_item->maximumSize(), _host->_padding).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
                 : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  Qt::Orientations expandingDirections() const override {
    return _item ? _item->expandingDirections() : Qt::Orientations();
  }
  bool hasHeightForWidth() const override { return _item && _item->hasHeightForWidth(); }
  int heightForWidth(int width) const override {
    const QMarginsF &p = _host->_padding;
    const int inner = std::max(0, int(std::floor(width - p.left() - p.right())));
    return ceilPixels(_item->heightForWidth(inner) + p.top() + p.bottom());
  }

  void setGeometry(const QRect &rect) override {
    QLayout::setGeometry(rect);
    if (!_item || !_item->widget())
      return;
    const QMarginsF &p = _host->_padding;
    const QRectF inner = QRectF(_host->box()).marginsRemoved(p);
    const QPoint topLeft(int(std::round(inner.left())), int(std::round(inner.top())));
    const QPoint bottomRight(int(std::round(inner.right())), int(std::round(inner.bottom())));
    QRect box(topLeft, QSize(std::max(0, bottomRight.x() - topLeft.x()),
                             std::max(0, bottomRight.y() - topLeft.y())));
    KestWidget::placeBox(_item->widget(), box);
  }

private:
  QSize hint(QSize (QLayoutItem::*of)() const) const {
    return _item ? grown((_item->*of)(), _host->_padding) : grown(QSize(0, 0), _host->_padding);
  }

  KestSingleChildHost *_host;
  QLayoutItem *_item = nullptr;
};

KestSingleChildHost::KestSingleChildHost(QWidget *child, QWidget *parent)
    : KestWidget(parent), _layout(new Layout(this)) {
  if (child)
    setChild(child);
}

KestSingleChildHost::KestSingleChildHost(OwnLayout, QWidget *parent) : KestWidget(parent) {}

QWidget *KestSingleChildHost::child() const {
  QLayoutItem *item = _layout ? _layout->itemAt(0) : nullptr;
  return item ? item->widget() : nullptr;
}

void KestSingleChildHost::setChild(QWidget *child) {
  QWidget *old = this->child();
  if (old == child || !_layout)
    return;
  delete _layout->takeAt(0);
  // Later: the old child may be the one asking for its replacement.
  if (old) {
    old->hide();
    old->deleteLater();
  }
  if (child) {
    if (child->parentWidget() != this)
      child->setParent(this);
    _layout->addWidget(child);
    // Under a host not shown yet the child shows with it; showing it now
    // would lay it out once for nothing.
    if (child->isHidden())
      child->show();
  }
  updateGeometry();
  childChanged();
}

void KestSingleChildHost::setChildPadding(const QMarginsF &padding) {
  if (padding == _padding || !_layout)
    return;
  _padding = padding;
  _layout->invalidate();
  updateGeometry();
}

QMarginsF KestSingleChildHost::paintOverflow() const {
  QMarginsF own = KestWidget::paintOverflow();
  QWidget *c = child();
  auto *kit = qobject_cast<KestWidget *>(c);
  if (!kit || c->isHidden())
    return own;
  const QMarginsF o = kit->paintOverflow();
  return QMarginsF(std::max(own.left(), o.left() - _padding.left()),
                   std::max(own.top(), o.top() - _padding.top()),
                   std::max(own.right(), o.right() - _padding.right()),
                   std::max(own.bottom(), o.bottom() - _padding.bottom()));
}

KestEffectHost::KestEffectHost(QWidget *child, QWidget *parent)
    : KestSingleChildHost(child, parent), _effect(new KestEffectsGraphicsEffect) {
  // The widget owns its effect.
  setGraphicsEffect(_effect);
}

} // namespace kest

#include "moc_effect_host.cpp"
