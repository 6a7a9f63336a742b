#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

#include "kest/src/utils/window_watch.h"
#include "webview/webview_bridge.h"

namespace tarnwick::webview {
class WebView;
} // namespace tarnwick::webview

namespace tarnwick {

// Holds a browser's view in the preview pane and keeps the browser's
// surface size in step with the layout: the box's size in desktop mode,
// the fixed phone viewport size in the phone modes.
class PreviewSurfaceSync : public QWidget {
  Q_OBJECT
public:
  PreviewSurfaceSync(webview::WebViewController &controller, std::optional<QSizeF> fixedSize,
                     QWidget *parent = nullptr);
  // The controller owns the view: it gets it back, unparented and hidden.
  ~PreviewSurfaceSync() override;

  webview::WebViewController &controller() const { return *_controller; }
  webview::WebView *view() const;
  std::optional<QSizeF> fixedSurfaceSize() const { return _fixedSize; }
  // A new phone size pushes on four successive turns, forced.
  void setFixedSurfaceSize(std::optional<QSizeF> fixedSize);
  // The phone viewport's layout size and display scale, for the view; none:
  // the page fills the box.
  void setLayoutSize(std::optional<QSizeF> size, double scale = 1);

  int generation() const { return _generation; }
  bool scheduled() const { return _scheduled; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void scheduleSync(int burstFrames = 0);
  void syncAfterFrame(int generation, int frames, bool force);
  QCoro::Task<void> syncPreviewSurface(bool force);

  QPointer<webview::WebViewController> _controller;
  std::optional<QSizeF> _fixedSize;
  std::optional<QSizeF> _lastSize;
  kest::WindowWatch *_window =
      new kest::WindowWatch(this, kest::WindowWatch::Self::watch, [this] { scheduleSync(0); }, [this] { scheduleSync(0); });
  int _generation = 0;
  bool _scheduled = false;
};

// Pushes the surface size on four turns after a change of view mode, forced
// on the first and the last; stops once `isStale` answers true.
QCoro::Task<void> burstSyncPreviewSurface(webview::WebViewController &controller, QWidget *context,
                                          std::function<bool()> isStale, std::optional<QSizeF> fixedSize);

} // namespace tarnwick
