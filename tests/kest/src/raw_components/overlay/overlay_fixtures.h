#pragma once

#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/raw_components/overlay/portal.h"
#include "tests/kest/support/kit_host.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kest::test {

// A widget of a given size hint that counts the presses it gets.
class Box : public QWidget {
public:
  explicit Box(QSize hint, QWidget *parent = nullptr) : QWidget(parent), _hint(hint) {}
  QSize sizeHint() const override { return _hint; }
  void setHint(QSize hint) {
    _hint = hint;
    updateGeometry();
  }
  int presses = 0;

protected:
  void mousePressEvent(QMouseEvent *event) override {
    ++presses;
    event->accept();
  }

private:
  QSize _hint;
};

// A left click at `pos` of a shown top-level widget, delivered through its
// window, which hands it to the widget under the point.
inline void clickAt(QWidget *topLevel, QPoint pos) {
  QWindow *window = topLevel->windowHandle();
  const QPointF global = topLevel->mapToGlobal(QPointF(pos));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(window, &release);
}

// A shown host with an overlay and a portal at a given box whose content is
// a Box of `contentSize`.
struct PortalScene {
  explicit PortalScene(QSize hostSize = QSize(400, 300)) : host(lightTheme(), hostSize) {
    overlay = new KestOverlay(&host);
  }

  KestPortal *addPortal(QRect box, QSize contentSize, KestPortalAnchor anchor,
                        QWidget *parent = nullptr) {
    auto *portal = new KestPortal(
        new Box(box.size()),
        [this, contentSize] {
          content = new Box(contentSize);
          return content;
        },
        std::move(anchor), parent ? parent : &host);
    portal->setGeometry(box);
    return portal;
  }

  QRect entryGeometry(KestPortal *portal) const {
    return portal->entry() ? portal->entry()->geometry() : QRect();
  }

  KitHost host;
  KestOverlay *overlay;
  Box *content = nullptr;
};

} // namespace kest::test
