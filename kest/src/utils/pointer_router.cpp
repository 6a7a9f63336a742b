/*
 * Watches the application's mouse, wheel, touch and tablet events for one root window and hands
 * each new one, with the widgets under it, to the registered clients. eventFilter drops events of
 * other windows, mouse events made from touches and repeats; route then hit-tests and calls the
 * handlers. The filter returns false on every path, so Qt's own delivery goes on. The flag for
 * touch-made mouse events is shared by the routers of all windows.
 */
#include "kest/src/utils/pointer_router.h"

#include "kest/src/utils/kest_widget.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointerEvent>
#include <QWindow>

#include <algorithm>

namespace kest {
namespace {

// Each type listed here is carried by a QPointerEvent, which the cast in eventFilter relies on; a
// type added here must be one too.
bool isPointerEvent(QEvent::Type type) {
  switch (type) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::TouchBegin:
  case QEvent::TouchUpdate:
  case QEvent::TouchEnd:
  case QEvent::TouchCancel:
  case QEvent::TabletPress:
  case QEvent::TabletMove:
  case QEvent::TabletRelease:
    return true;
  default:
    return false;
  }
}

bool isMouseEvent(QEvent::Type type) {
  return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

KestPointerKind kindOf(const QPointingDevice *device) {
  if (!device)
    return KestPointerKind::mouse;
  switch (device->type()) {
  case QInputDevice::DeviceType::TouchScreen:
    return KestPointerKind::touch;
  case QInputDevice::DeviceType::Stylus:
  case QInputDevice::DeviceType::Airbrush:
    return KestPointerKind::stylus;
  default:
    return KestPointerKind::mouse;
  }
}

// Written by mouse events only, and kept until the next one, so an enter or leave in between still
// reads the answer for the mouse event that caused it.
bool lastMouseFromTouch = false;

} // namespace

bool KestPointerRouter::mouseFromTouch() { return lastMouseFromTouch; }

// Qt sends a double click in place of the second press, so it counts as one. TouchBegin comes with
// the first finger only; a further finger arrives as TouchUpdate and is no press here.
bool KestPointerEvent::isPress() const {
  return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
         type == QEvent::TouchBegin || type == QEvent::TabletPress;
}

bool KestPointerEvent::isRelease() const {
  return type == QEvent::MouseButtonRelease || type == QEvent::TouchEnd ||
         type == QEvent::TabletRelease;
}

// After a press stamped 500, the same press stamped 500 or 0 is a repeat, while one stamped 520 is
// new even at the same place.
bool KestPointerRouter::Seen::repeats(const Seen &last) const {
  return type == last.type && globalPosition == last.globalPosition && buttons == last.buttons &&
         (timestamp == last.timestamp || timestamp == 0);
}

KestPointerRouter *KestPointerRouter::of(QWidget *widget) {
  QWidget *root = widget->window();
  // Only direct children are searched: a dialog is a child of its parent window and may hold a
  // router of its own, which a deep search could return by mistake.
  if (auto *router = root->findChild<KestPointerRouter *>(QString(), Qt::FindDirectChildrenOnly))
    return router;
  return new KestPointerRouter(root);
}

KestPointerRouter::KestPointerRouter(QWidget *root) : QObject(root), _root(root) {
  // An application filter: a window's filter would miss events sent to its
  // widgets directly, and a widget's would miss those its children accept.
  QCoreApplication::instance()->installEventFilter(this);
}

QList<QWidget *> KestPointerRouter::hitPath(QPointF position) const {
  QList<QWidget *> path;
  if (!_root)
    return path;
  // A kit widget's paint overflow is not hit: the widget whose box holds
  // the point is.
  QWidget *hit = KestWidget::boxWidgetAt(_root, _root->mapToGlobal(position).toPoint());
  // The walk stops at the root because a dialog's parentWidget belongs to another window. A null
  // hit leaves the path empty.
  for (QWidget *w = hit; w; w = w->parentWidget()) {
    path.append(w);
    if (w == _root)
      break;
  }
  return path;
}

void KestPointerRouter::addClient(QObject *client, Handler handler) {
  _clients.push_back({client, std::move(handler)});
}

void KestPointerRouter::removeClient(QObject *client) {
  std::erase_if(_clients, [client](const Client &c) { return c.object == client; });
}

bool KestPointerRouter::ownsReceiver(QObject *watched) const {
  if (watched->isWidgetType())
    return static_cast<QWidget *>(watched)->window() == _root;
  // The native window receives an event before its widgets do, so this is where most are first
  // seen. The handle is null until the window is created, and then matches nothing.
  return watched->isWindowType() && watched == _root->windowHandle();
}

bool KestPointerRouter::eventFilter(QObject *watched, QEvent *event) {
  if (!isPointerEvent(event->type()) || !_root || !ownsReceiver(watched))
    return false;
  auto *pointer = static_cast<QPointerEvent *>(event);
  // Qt turns a touch nobody took into mouse events; the touch was routed.
  if (isMouseEvent(event->type())) {
    lastMouseFromTouch =
        static_cast<QMouseEvent *>(event)->source() == Qt::MouseEventSynthesizedByQt;
    if (lastMouseFromTouch)
      return false;
  }
  KestPointerEvent e{.type = event->type(),
                     .kind = kindOf(pointer->pointingDevice()),
                     .timestamp = pointer->timestamp()};
  if (pointer->isSinglePointEvent()) {
    auto *single = static_cast<QSinglePointEvent *>(pointer);
    e.button = single->button();
    e.buttons = single->buttons();
  }
  // A touch with several fingers is placed by its first point alone. With no points, both
  // positions stay at (0, 0).
  if (pointer->pointCount() > 0) {
    e.globalPosition = pointer->point(0).globalPosition();
    e.position = _root->mapFromGlobal(e.globalPosition);
  }
  const Seen seen{e.type, e.timestamp, e.globalPosition, e.buttons};
  if (seen.repeats(_last))
    return false;
  // Stored before routing, because a handler may delete this router and no member may be touched
  // after that.
  _last = seen;
  route(e);
  return false;
}

void KestPointerRouter::route(const KestPointerEvent &event) {
  std::erase_if(_clients, [](const Client &c) { return !c.object; });
  if (_clients.empty())
    return;
  // A cancel is not aimed at a place, so clients get it with an empty path.
  QList<QWidget *> path =
      event.type == QEvent::TouchCancel ? QList<QWidget *>() : hitPath(event.position);
  // A client's handler may delete widgets on the path (a close button, the
  // menu around an item) or the root with this router: the next client gets
  // only the widgets still alive.
  const QList<QPointer<QWidget>> guarded(path.begin(), path.end());
  const QPointer<KestPointerRouter> self(this);
  // A client may add or remove clients while it runs.
  const std::vector<Client> clients = _clients;
  for (const Client &client : clients) {
    if (!self)
      return;
    // Clients destroyed by an earlier handler are skipped. As the copy is walked, one added
    // meanwhile first hears the next event.
    if (!client.object)
      continue;
    // If the button in [button, panel, root] was deleted, the next client gets [panel, root]; the
    // raw pointers in the old path would dangle.
    if (std::any_of(guarded.begin(), guarded.end(), [](const auto &w) { return w.isNull(); })) {
      path.clear();
      for (const QPointer<QWidget> &w : guarded)
        if (w)
          path.append(w.data());
    }
    client.handler(event, path);
  }
}

} // namespace kest

#include "moc_pointer_router.cpp"
