#pragma once

#include "app/platform/host_channels/compact_window.h"
#include "core/util/enum.h"
#include "kest/src/utils/enums.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSizeF>

namespace tarnwick::preview {

#define TARNWICK_PREVIEW_VIEW_MODE(V) V(desktop) V(phonePortrait) V(phoneLandscape)
TARNWICK_ENUM(PreviewViewMode, TARNWICK_PREVIEW_VIEW_MODE)
#define TARNWICK_PREVIEW_DISPLAY_MODE(V) V(desktop) V(phone)
TARNWICK_ENUM(PreviewDisplayMode, TARNWICK_PREVIEW_DISPLAY_MODE)
#define TARNWICK_PREVIEW_ORIENTATION(V) V(portrait) V(landscape)
TARNWICK_ENUM(PreviewOrientation, TARNWICK_PREVIEW_ORIENTATION)

PreviewDisplayMode displayMode(PreviewViewMode mode);
PreviewOrientation orientation(PreviewViewMode mode);

// The phone frame's outer size upright or on its side.
QSizeF previewPhoneFrameSize(PreviewOrientation orientation);
// The compact window's shape for a phone mode: the frame plus the margins
// and control bar the compact layout puts around it.
CompactWindowGeometry compactWindowGeometry(PreviewViewMode mode);

// How the user wants to see the previewed app, and the compact window that
// a minimised phone preview turns the studio into. Window calls are never
// awaited: the flags are set first and never rolled back.
class PreviewModeController : public QObject {
  Q_OBJECT
public:
  explicit PreviewModeController(CompactWindowChannel &channel, QObject *parent = nullptr);

  PreviewViewMode viewMode() const { return _viewMode; }
  kest::Brightness previewBrightness() const { return _previewBrightness; }
  bool minimized() const { return _minimized; }
  bool compactWindow() const;

  void setViewMode(PreviewViewMode mode);
  void setPreviewBrightness(kest::Brightness brightness);
  void minimize();
  void expand();
  void toggleMinimized();

  void startWindowDrag();
  void startWindowResize(CompactResizeCorner corner);
  // Sent from a later turn, out of the pointer dispatch that asked for it.
  void showResizeCursor(CompactResizeCorner corner);

signals:
  void changed();

private:
  void run(QCoro::Task<void> call);

  CompactWindowChannel &_channel;
  PreviewViewMode _viewMode = PreviewViewMode::phonePortrait;
  kest::Brightness _previewBrightness = kest::Brightness::light;
  bool _minimized = false;
};

} // namespace tarnwick::preview
