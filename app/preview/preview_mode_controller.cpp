/*
 * Keeps the view mode, the brightness and the minimised flag, and turns their changes into calls
 * on the compact window channel. The compact window is derived, not stored: it exists while the
 * preview is minimised and in a phone mode. Each setter therefore compares that condition before
 * and after its change, sends at most one window call, then emits changed(). A value that is
 * already set causes neither a call nor a signal.
 */
#include "app/preview/preview_mode_controller.h"

#include "core/async/async.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <exception>

namespace tarnwick::preview {

namespace {
Q_LOGGING_CATEGORY(lcPreview, "tarnwick.preview")
} // namespace

PreviewDisplayMode displayMode(PreviewViewMode mode) {
  return mode == PreviewViewMode::desktop ? PreviewDisplayMode::desktop : PreviewDisplayMode::phone;
}

PreviewOrientation orientation(PreviewViewMode mode) {
  return mode == PreviewViewMode::phoneLandscape ? PreviewOrientation::landscape : PreviewOrientation::portrait;
}

QSizeF previewPhoneFrameSize(PreviewOrientation orientation) {
  return orientation == PreviewOrientation::portrait ? QSizeF(416, 870) : QSizeF(870, 416);
}

// An upright phone takes 416 + 80 = 496 across and 870 + 134 = 1004 down.
CompactWindowGeometry compactWindowGeometry(PreviewViewMode mode) {
  const QSizeF frame = previewPhoneFrameSize(orientation(mode));
  // 40 on each side; below the frame a 10 gap and the 44 control bar.
  return {frame.width(), frame.height(), 40 + 40, 40 + 10 + 44 + 40, 320};
}

PreviewModeController::PreviewModeController(CompactWindowChannel &channel, QObject *parent)
    : QObject(parent), _channel(channel) {}

bool PreviewModeController::compactWindow() const {
  return _minimized && displayMode(_viewMode) == PreviewDisplayMode::phone;
}

void PreviewModeController::run(QCoro::Task<void> call) {
  // A failed window call is expected where no host program runs: one debug
  // line, not the warning an unawaited task's failure gets.
  auto logged = [](QCoro::Task<void> call) -> QCoro::Task<void> {
    // The task is a parameter, not a capture, so it lives in the coroutine's own frame after run()
    // has returned.
    try {
      co_await std::move(call);
    } catch (const std::exception &error) {
      qCDebug(lcPreview).noquote() << QStringLiteral("Compact window call failed: ") + QString::fromUtf8(error.what());
    }
  }(std::move(call));
  detach(std::move(logged), QStringLiteral("Compact window call"));
}

void PreviewModeController::setViewMode(PreviewViewMode mode) {
  if (mode == _viewMode)
    return;
  // Must be read before _viewMode changes. While minimised, portrait to landscape only updates the
  // geometry, and landscape to desktop leaves the compact window.
  const bool wasCompact = compactWindow();
  _viewMode = mode;
  const bool isCompact = compactWindow();
  if (wasCompact && !isCompact)
    run(_channel.exitCompact());
  else if (!wasCompact && isCompact)
    run(_channel.enterCompact(compactWindowGeometry(mode)));
  else if (wasCompact && isCompact)
    run(_channel.updateGeometry(compactWindowGeometry(mode)));
  emit changed();
}

void PreviewModeController::setPreviewBrightness(kest::Brightness brightness) {
  if (brightness == _previewBrightness)
    return;
  _previewBrightness = brightness;
  emit changed();
}

void PreviewModeController::minimize() {
  if (_minimized)
    return;
  _minimized = true;
  // In desktop mode only the flag is set; a later switch to a phone mode then enters the compact
  // window.
  if (compactWindow())
    run(_channel.enterCompact(compactWindowGeometry(_viewMode)));
  emit changed();
}

void PreviewModeController::expand() {
  if (!_minimized)
    return;
  // Read first, because clearing the flag makes compactWindow() false.
  const bool wasCompact = compactWindow();
  _minimized = false;
  if (wasCompact)
    run(_channel.exitCompact());
  emit changed();
}

void PreviewModeController::toggleMinimized() {
  if (_minimized)
    expand();
  else
    minimize();
}

void PreviewModeController::startWindowDrag() { run(_channel.startDrag()); }

void PreviewModeController::startWindowResize(CompactResizeCorner corner) { run(_channel.startResize(corner)); }

void PreviewModeController::showResizeCursor(CompactResizeCorner corner) {
  // With this object as the context, the queued call is dropped if the controller is destroyed
  // first.
  QMetaObject::invokeMethod(this, [this, corner] { run(_channel.showResizeCursor(corner)); }, Qt::QueuedConnection);
}

} // namespace tarnwick::preview

#include "moc_preview_mode_controller.cpp"
