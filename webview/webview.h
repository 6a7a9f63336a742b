#pragma once

#include "kest/src/utils/clock.h"
#include "kest/src/utils/window_watch.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

namespace tarnwick::webview {

class WebViewController;

enum class TooltipStatus { prepare, shown, hide };

// The page's tooltip over one view: a text shows 500 ms after it arrives,
// in the overlay of the view's window, and an empty text takes it away.
class WebviewTooltip : public QObject {
  Q_OBJECT
public:
  explicit WebviewTooltip(QWidget *box);
  ~WebviewTooltip() override;

  void showToolTip(const QString &text);

  TooltipStatus status() const { return _status; }
  // The pointer's last position in the view's displayed box.
  QPointF position() const { return _position; }
  void setPosition(QPointF position) { _position = position; }
  // The shown entry, else null.
  QWidget *entry() const { return _entry; }

  // Where a laid-out text of `text` size goes in a box of `box` size with
  // the pointer at `pointer`: below and right of it, kept inside the box.
  static QPointF placement(QPointF pointer, QSizeF box, QSizeF text);

private:
  void insertEntry();

  QPointer<QWidget> _box;
  QPointer<QWidget> _entry;
  kest::KestTimerHandle _timer;
  TooltipStatus _status = TooltipStatus::hide;
  QPointF _position;
  QString _text;
};

// Shows a browser's surface (the widget its texture id names) and feeds it
// pointer input, focus and the size to render at. In the phone viewport
// the page lays out at a fixed size and shows scaled; the surface then
// gets `surfaceZoom`, and positions travel in page pixels.
//
// To assistive technology it is one web document named by its accessible
// name, focused while the focus is anywhere in it; the engine's own widgets
// and page tree are not served through it, so no unnamed part of the
// browser holds the focus, and the page's tree, which keeps its focused
// state after the page lost the focus, never reads focused beside the
// control that has it.
class WebView : public QWidget {
  Q_OBJECT
public:
  explicit WebView(WebViewController &controller, QWidget *parent = nullptr);
  ~WebView() override;

  WebViewController &controller() const { return *_controller; }

  // Pushes the rendered size; an unforced report of the last size sends
  // nothing.
  QCoro::Task<void> reportSurfaceSize(bool force = false);
  // Pushes `size` whatever was sent before.
  QCoro::Task<void> applySurfaceSize(QSizeF size, double devicePixelRatio);
  // One report after the current frame, however often asked meanwhile.
  void scheduleSurfaceSizeReport();

  // The page lays out at `size` and is shown at `scale` of it; none: the
  // page fills the box at scale 1.
  void setLayoutSize(std::optional<QSizeF> size, double scale = 1);
  std::optional<QSizeF> layoutSize() const { return _layoutSize; }
  double displayScale() const { return _layoutSize ? _scale : 1.0; }
  // What a report pushes: the layout size, else the box.
  QSizeF renderedSize() const;
  std::optional<QSizeF> lastReportedSize() const { return _lastReportedSize; }

  // The adopted surface, null before the first show or once it is gone.
  QWidget *surface() const { return _surface; }
  WebviewTooltip *tooltip() const { return _tooltip; }

  // Qt's cursor for a cursor type of the plug-in.
  static Qt::CursorShape cursorShape(int type);

  // Whether the view takes the focus (by Tab, click or its own first show);
  // not while something covers it. Made unfocusable it lets the focus go;
  // a view that could not take the focus when first shown, or let it go,
  // takes it once it can, when no control in the window has it (a page
  // that holds the focus for want of one gives it up).
  bool focusable() const { return _focusable; }
  void setFocusable(bool focusable);
  // The focus is the view or inside its surface.
  bool holdsFocus() const;

protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  void adopt();
  void applyZoom();
  void applyFocusPolicy();
  void focusChanged(QWidget *old, QWidget *now);
  QPointF pagePosition(QPointF local) const;
  QCoro::Task<void> pushSurfaceSize(QSizeF size, double devicePixelRatio);

  QPointer<WebViewController> _controller;
  QPointer<QWidget> _surface;
  kest::WindowWatch *_window = new kest::WindowWatch(this, kest::WindowWatch::Self::watch,
                                                     [this] { scheduleSurfaceSizeReport(); },
                                                     [this] { scheduleSurfaceSizeReport(); });
  bool _adopted = false;
  std::optional<QSizeF> _layoutSize;
  double _scale = 1;
  WebviewTooltip *_tooltip = nullptr;
  std::optional<QSizeF> _lastReportedSize;
  bool _reportScheduled = false;
  bool _focusable = true;
  bool _autofocusPending = false;
  // The surface's own focus widget's policy, given back when focusable.
  Qt::FocusPolicy _keysPolicy = Qt::StrongFocus;
  // Its accessible name, given back with the surface.
  QString _keysName;
};

} // namespace tarnwick::webview
