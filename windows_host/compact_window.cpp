/*
 * Switches a window between its ordinary look and a frameless, translucent compact one as calls
 * arrive on a method channel, and lets the compact window be dragged or resized from a corner.
 * handleMethodCall reads the shape from the arguments, a scale is measured or chosen for it, and
 * applyCompactScale turns both into a minimum size and a rectangle. _saved holds what the window
 * was before and doubles as the mode flag: enterCompact fills it before it changes the window,
 * exitCompact empties it. Off Wayland a resize lives in _resizing, and eventFilter feeds it
 * pointer moves until it ends.
 */
#include "windows_host/compact_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace tarnwick::host {

namespace {

// The right and bottom edges are exclusive here, while QRect::right() is left + width - 1. A QRect
// at 10,20 sized 300x600 gives 10, 20, 310, 620; taking right() would lose a pixel on each
// conversion.
IntRect toIntRect(const QRect &rect) {
  return IntRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QRect toQRect(const IntRect &rect) { return QRect(rect.left, rect.top, rect.width(), rect.height()); }

Qt::Edges edgesOf(SizingEdge corner) {
  switch (corner) {
  case SizingEdge::topLeft:
    return Qt::TopEdge | Qt::LeftEdge;
  case SizingEdge::topRight:
    return Qt::TopEdge | Qt::RightEdge;
  case SizingEdge::bottomLeft:
    return Qt::BottomEdge | Qt::LeftEdge;
  // Any value but the three corners above counts as bottom right.
  default:
    return Qt::BottomEdge | Qt::RightEdge;
  }
}

// A number may arrive as a double or as an integer, so both are tried; a missing key reads as 0.
double numberAt(const engine::EncodableValue &arguments, const QString &key) {
  const engine::EncodableValue *value = arguments.find(key);
  if (!value)
    return 0;
  if (const auto *number = value->get<double>())
    return *number;
  return static_cast<double>(value->integer().value_or(0));
}

// The geometry of an "enterCompact" or "updateCompactGeometry" argument,
// none when it is incomplete.
std::optional<CompactWindowGeometry> readGeometry(const engine::EncodableValue &arguments) {
  if (!arguments.is<engine::EncodableMap>())
    return std::nullopt;
  // Missing keys are already 0 here, so completeness is judged by the values and not by which keys
  // came.
  return completeCompactGeometry(CompactWindowGeometry{
      numberAt(arguments, QStringLiteral("aspectWidth")), numberAt(arguments, QStringLiteral("aspectHeight")),
      numberAt(arguments, QStringLiteral("chromeWidth")), numberAt(arguments, QStringLiteral("chromeHeight")),
      numberAt(arguments, QStringLiteral("minWidth"))});
}

// Changes the window's flags where it stands. QWidget::setWindowFlags hides
// the window and shows it again: under a window manager the window shown
// again already holds the X focus and is never told so, so Qt takes it for
// inactive and no key reaches the focus, nor shows a ring.
void setFlagsInPlace(QWidget &window, Qt::WindowFlags flags) {
  // This changes only the widget's own record of its flags; the native window, if there is one
  // yet, has to be told separately.
  window.overrideWindowFlags(flags);
  if (QWindow *handle = window.windowHandle())
    handle->setFlags(flags);
}

} // namespace

CompactWindow::CompactWindow(engine::BinaryMessenger &messenger, QWidget *window)
    : _channel(messenger, windowChannelName), _window(window),
      _wayland(isWaylandPlatform(QGuiApplication::platformName())) {
  _channel.setMethodCallHandler(
      [this](const engine::MethodCall &call, const engine::MethodReply &reply) { handleMethodCall(call, reply); });
}

bool CompactWindow::isWaylandPlatform(const QString &platformName) {
  return platformName.startsWith(QLatin1String("wayland"));
}

// The application-wide filter and the channel's handler both point at this object, so both are
// withdrawn before it goes.
CompactWindow::~CompactWindow() {
  stopResize();
  _channel.setMethodCallHandler(nullptr);
}

// Each path replies exactly once.
void CompactWindow::handleMethodCall(const engine::MethodCall &call, const engine::MethodReply &reply) {
  const QString &method = call.method;
  if (method == QStringLiteral("enterCompact") || method == QStringLiteral("updateCompactGeometry")) {
    const std::optional<CompactWindowGeometry> geometry = readGeometry(call.arguments);
    if (!geometry) {
      reply.error(QStringLiteral("bad_arguments"), QStringLiteral("Incomplete compact window geometry."));
      return;
    }
    if (method == QStringLiteral("enterCompact")) {
      enterCompact(*geometry);
    } else if (isCompact()) {
      // Measured against the old shape, so it must come before _geometry is replaced.
      const double scale = currentScale();
      _geometry = geometry;
      applyCompactScale(scale);
    } else {
      // Outside compact mode the window is left alone; a later enterCompact brings its own shape.
      _geometry = geometry;
    }
    reply.success();
  } else if (method == QStringLiteral("exitCompact")) {
    exitCompact();
    reply.success();
  } else if (method == QStringLiteral("startDrag")) {
    reply.success();
    // After the reply, as the pointer press that asked for it goes on.
    QTimer::singleShot(0, this, [this] {
      // Checked again because the window may have left compact mode or gone since the reply.
      if (isCompact() && _window && _window->windowHandle())
        _window->windowHandle()->startSystemMove();
    });
  } else if (method == QStringLiteral("startResize")) {
    const engine::EncodableValue *corner = call.arguments.find(QStringLiteral("corner"));
    const std::optional<QString> text = corner ? corner->text() : std::nullopt;
    // The string_view below points into these bytes, so they need a name that outlives the call.
    const QByteArray name = text ? text->toUtf8() : QByteArray();
    const SizingEdge edge =
        resizeCorner(text ? std::optional<std::string_view>(std::string_view(name.constData(), name.size()))
                          : std::nullopt);
    reply.success();
    QTimer::singleShot(0, this, [this, edge] {
      if (isCompact())
        startResize(edge);
    });
  } else if (method == QStringLiteral("showResizeCursor")) {
    reply.success();
  } else {
    reply.notImplemented();
  }
}

IntRect CompactWindow::workArea() const {
  QScreen *screen = _window ? _window->screen() : nullptr;
  return screen ? toIntRect(screen->availableGeometry()) : IntRect{0, 0, 32767, 32767};
}

// Needs both _geometry and _window set, as it dereferences them unchecked.
double CompactWindow::currentScale() const {
  return currentCompactScale(*_geometry, _window->geometry().height(), 1.0);
}

void CompactWindow::applyCompactScale(double scale) {
  // The qualifier picks the free function; the member of the same name would hide it.
  const IntRect rect = host::applyCompactScale(*_geometry, scale, toIntRect(_window->geometry()), workArea(), 1.0);
  const IntSize minimum = compactMinimumSize(*_geometry, 1.0);
  // Set before the size, since Qt holds a window to its minimum: with an old minimum width of 800,
  // a rectangle 300 wide would come out 800 wide.
  _window->setMinimumSize(minimum.width, minimum.height);
  if (_wayland)
    _window->resize(rect.width(), rect.height());
  else
    _window->setGeometry(toQRect(rect));
}

void CompactWindow::enterCompact(const CompactWindowGeometry &geometry) {
  if (!_window)
    return;
  if (isCompact()) {
    // The phone keeps its scale while its shape changes.
    const double scale = currentScale();
    _geometry = geometry;
    applyCompactScale(scale);
    return;
  }
  const bool maximized = _window->isMaximized();
  // For a maximized window the normal geometry is kept, and the state beside it, so that
  // exitCompact can restore both. From here on isCompact() is true.
  _saved = Saved{maximized ? _window->normalGeometry() : _window->geometry(), _window->windowState(),
                 _window->windowFlags(), _window->testAttribute(Qt::WA_TranslucentBackground),
                 _window->minimumSize()};
  _geometry = geometry;
  if (maximized)
    _window->showNormal();
  _window->setAttribute(Qt::WA_TranslucentBackground, true);
  _window->installEventFilter(this);
  setFlagsInPlace(*_window, _saved->flags | Qt::FramelessWindowHint);
  // The height is read after showNormal, so the scale does not start from the maximized size.
  applyCompactScale(enterCompactScale(geometry, _window->geometry().height(), workArea(), 1.0));
}

void CompactWindow::exitCompact() {
  if (!isCompact() || !_window)
    return;
  stopResize();
  // Emptied first, so isCompact() is already false while the changes below send their events.
  const Saved saved = *std::exchange(_saved, std::nullopt);
  _window->removeEventFilter(this);
  setFlagsInPlace(*_window, saved.flags);
  _window->setAttribute(Qt::WA_TranslucentBackground, saved.translucent);
  _window->setMinimumSize(saved.minimumSize);
  if (_wayland)
    _window->resize(saved.geometry.size());
  else
    _window->setGeometry(saved.geometry);
  // Comes last, so a window that was maximized gets its normal geometry back first and has it to
  // return to.
  _window->setWindowState(saved.states);
}

// Moves only the two edges that meet at the held corner, then lets compactSizing settle the shape.
// With the window at 100, 100, 400, 700 and the bottom right corner dragged to 450,720, the
// proposal is 100, 100, 450, 720.
QRect CompactWindow::resizedTo(SizingEdge corner, QPoint pointer) const {
  if (!_geometry || !_window)
    return {};
  IntRect proposed = toIntRect(_window->geometry());
  if (corner == SizingEdge::topLeft || corner == SizingEdge::bottomLeft)
    proposed.left = pointer.x();
  else
    proposed.right = pointer.x();
  if (corner == SizingEdge::topLeft || corner == SizingEdge::topRight)
    proposed.top = pointer.y();
  else
    proposed.bottom = pointer.y();
  return toQRect(compactSizing(*_geometry, corner, proposed, 1.0));
}

void CompactWindow::startResize(SizingEdge corner) {
  stopResize();
  if (_wayland) {
    // No global pointer to follow: the compositor resizes, unlocked; the
    // phone stays fitted inside the transparent window.
    _lastSystemResize = edgesOf(corner);
    if (_window && _window->windowHandle())
      _window->windowHandle()->startSystemResize(*_lastSystemResize);
    return;
  }
  // Qt has no sizing hook that could keep the aspect, so the held pointer
  // is followed here until it is released.
  _resizing = corner;
  // Installed on the application because the moves may be delivered to a child widget rather than
  // to the window.
  QCoreApplication::instance()->installEventFilter(this);
}

void CompactWindow::stopResize() {
  if (!_resizing)
    return;
  _resizing.reset();
  // The application object may already be gone when the destructor calls this.
  if (auto *app = QCoreApplication::instance())
    app->removeEventFilter(this);
}

// Serves two installations: on the window for painting in compact mode, and on the application
// during a resize.
bool CompactWindow::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _window && event->type() == QEvent::Paint && isCompact()) {
    // A window made before it turned translucent keeps a surface without
    // alpha, which nothing clears: the pixels the phone leaves uncovered
    // would still show what the window was before. Cleared here, before
    // the window paints.
    QPainter painter(_window);
    // Source mode replaces the pixels; blending a transparent colour over them would change
    // nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(static_cast<QPaintEvent *>(event)->rect(), Qt::transparent);
  }
  if (_resizing && _window) {
    if (event->type() == QEvent::MouseMove) {
      auto *mouse = static_cast<QMouseEvent *>(event);
      // A move with no button held means the release never came through here, so the resize ends
      // now.
      if (mouse->buttons() == Qt::NoButton) {
        stopResize();
      } else {
        _window->setGeometry(resizedTo(*_resizing, mouse->globalPosition().toPoint()));
        // Swallowed, so no widget also acts on the drag; the release below is passed on.
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonRelease) {
      stopResize();
    }
  }
  return QObject::eventFilter(watched, event);
}

} // namespace tarnwick::host

#include "moc_compact_window.cpp"
