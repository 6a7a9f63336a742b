#pragma once

#include "app/platform/host_channels/compact_window.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

namespace tarnwick::preview {
class PreviewModeController;
}

namespace tarnwick {

// One invisible handle: a move strip, or a corner square when `corner` is
// set. A press does nothing until the held pointer moves past the drag
// distance; then the window move or resize starts, once per press.
class CompactWindowHandle : public QWidget {
  Q_OBJECT
public:
  CompactWindowHandle(preview::PreviewModeController &controller, std::optional<CompactResizeCorner> corner,
                      QWidget *parent);

  std::optional<CompactResizeCorner> corner() const { return _corner; }

protected:
  void enterEvent(QEnterEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  QPointer<preview::PreviewModeController> _controller;
  std::optional<CompactResizeCorner> _corner;
  std::optional<QPointF> _pressedAt;
};

// The compact window's move strips along the phone's edges and its corner
// squares; the rest of the phone keeps its own input.
class CompactWindowHandles : public QWidget {
  Q_OBJECT
public:
  explicit CompactWindowHandles(preview::PreviewModeController &controller, QWidget *parent = nullptr);

  // Top, bottom, left, right strips, then topLeft, topRight, bottomLeft,
  // bottomRight squares.
  const std::array<CompactWindowHandle *, 8> &handles() const { return _handles; }

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  std::array<CompactWindowHandle *, 8> _handles;
};

} // namespace tarnwick
