#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "windows_host/win32/compact_geometry.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

namespace tarnwick::host {

inline const QString windowChannelName = QStringLiteral("dev.brevix.tarnwick/window");

// The host end of the window channel: turns the main window into the
// frameless, aspect-locked compact preview window and back. Qt geometry is
// in logical pixels, so the shape maths runs with d = 1.
class CompactWindow : public QObject {
  Q_OBJECT
public:
  CompactWindow(engine::BinaryMessenger &messenger, QWidget *window);
  ~CompactWindow() override;

  bool isCompact() const { return _saved.has_value(); }
  const std::optional<CompactWindowGeometry> &geometry() const { return _geometry; }

  // The window's new rectangle while the pointer, held from a corner, is at
  // `pointer` (global logical pixels).
  QRect resizedTo(SizingEdge corner, QPoint pointer) const;

  // Wayland places windows itself and has no true global pointer position:
  // sizes only, and the compositor resizes. Read from the platform's name
  // at construction.
  bool wayland() const { return _wayland; }
  void setWayland(bool wayland) { _wayland = wayland; }
  static bool isWaylandPlatform(const QString &platformName);
  // The last corner a system resize started from, for tests.
  std::optional<Qt::Edges> lastSystemResize() const { return _lastSystemResize; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct Saved {
    QRect geometry;
    Qt::WindowStates states;
    Qt::WindowFlags flags;
    bool translucent = false;
    QSize minimumSize;
  };

  void handleMethodCall(const engine::MethodCall &call, const engine::MethodReply &reply);
  void enterCompact(const CompactWindowGeometry &geometry);
  void exitCompact();
  void applyCompactScale(double scale);
  double currentScale() const;
  IntRect workArea() const;
  void startResize(SizingEdge corner);
  void stopResize();

  engine::MethodChannel _channel;
  QPointer<QWidget> _window;
  std::optional<CompactWindowGeometry> _geometry;
  std::optional<Saved> _saved;
  std::optional<SizingEdge> _resizing;
  bool _wayland;
  std::optional<Qt::Edges> _lastSystemResize;
};

} // namespace tarnwick::host
