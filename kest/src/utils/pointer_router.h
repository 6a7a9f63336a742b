#pragma once

// The one pointer filter of a root window. It sees every pointer event of
// the window once, before any widget does, hit-tests it once and hands the
// event and its hit path to its clients: the mouse-area surface and the tap
// regions.

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace kest {

enum class KestPointerKind { mouse, touch, stylus };

// A pointer event as the router saw it.
struct KestPointerEvent {
  QEvent::Type type = QEvent::None; // MouseMove, MouseButtonPress, TouchBegin, Wheel, ...
  QPointF position;                 // in the root's coordinates
  QPointF globalPosition;
  Qt::MouseButton button = Qt::NoButton; // the button that changed, for presses and releases
  Qt::MouseButtons buttons;
  KestPointerKind kind = KestPointerKind::mouse;
  quint64 timestamp = 0;

  // A button or a finger went down / came up.
  bool isPress() const;
  bool isRelease() const;
};

class KestPointerRouter : public QObject {
  Q_OBJECT
public:
  // The router of `widget`'s root window, made on first use.
  static KestPointerRouter *of(QWidget *widget);

  QWidget *root() const { return _root; }

  // Whether the mouse event Qt handles now (and the enter or leave it
  // causes) was made from a touch that no widget took.
  static bool mouseFromTouch();

  // The widget under `position` (root coordinates) and its real parents up
  // to the root, deepest first; empty outside the root.
  QList<QWidget *> hitPath(QPointF position) const;

  // `event` and its hit path go to `handler`, in the order clients were
  // added, until `client` is gone.
  using Handler = std::function<void(const KestPointerEvent &, const QList<QWidget *> &)>;
  void addClient(QObject *client, Handler handler);
  void removeClient(QObject *client);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  explicit KestPointerRouter(QWidget *root);
  bool ownsReceiver(QObject *watched) const;
  void route(const KestPointerEvent &event);

  struct Client {
    QPointer<QObject> object;
    Handler handler;
  };
  QPointer<QWidget> _root;
  std::vector<Client> _clients;
  // The last routed event: the window's event reaches the widgets again as
  // copies, and a widget's event its parents, with the same stamp; a kit
  // widget passing a press in its paint overflow on makes a copy without
  // one.
  struct Seen {
    QEvent::Type type = QEvent::None;
    quint64 timestamp = 0;
    QPointF globalPosition;
    Qt::MouseButtons buttons;
    bool repeats(const Seen &last) const;
  } _last;
};

} // namespace kest
