#pragma once

#include "app/dev_server/brevix_process_controller.h"
#include "app/preview/preview_mode_controller.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/kest_widget.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick::webview {
class WebViewController;
}

namespace tarnwick {

class CompactControlBar;
class CompactWindowHandles;
class PhonePreviewViewport;
class PreviewHeaderBar;
class PreviewHeroGradient;
class PreviewStatusOverlay;
class PreviewSurfaceSync;
class RegistrationCodeToast;

// The running app in an embedded browser, behind a status overlay until its
// main has run. It follows the development server (a new address means a
// fresh browser, a reload request purges and reloads, a stalled start asks
// for one hot restart) and the preview mode (layout, surface size, the
// page's brightness). The shell moves the one pane between the workspace and
// the compact window; nothing that holds the browser is rebuilt.
class PreviewPane : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kCompactInset = 40;

  PreviewPane(BrevixProcessController &processController, preview::PreviewModeController &previewMode,
              bool animateBackground, QWidget *parent = nullptr);
  ~PreviewPane() override;

  // Whether the background gradient moves (the shell stops it while
  // something covers the pane).
  void setAnimateBackground(bool animate);
  bool animateBackground() const { return _animateBackground; }

  // Purges the page's caches and reloads it; with `recoverIfStalled` a
  // start without main asks for a hot restart instead of marking it live.
  QCoro::Task<void> reload(bool recoverIfStalled = false);

  // The project of the last completed load, for the whole process.
  static void resetLastPreviewProjectForTest();

  webview::WebViewController *browser() const { return _browser.get(); }
  bool loading() const { return _loading; }
  const std::optional<QString> &error() const { return _error; }
  int seenReloads() const { return _seenReloads; }
  std::optional<kest::Brightness> appliedBrightness() const { return _appliedBrightness; }
  // The text the overlay shows as the failure, if any.
  std::optional<QString> overlayErrorText() const;
  // True while the browser's surface is what the pane shows.
  bool showingBrowser() const;

  PreviewHeaderBar *headerBar() const { return _header; }
  PreviewHeroGradient *gradient() const { return _gradient; }
  PreviewStatusOverlay *overlay() const { return _overlay; }
  RegistrationCodeToast *toast() const { return _toast; }
  PhonePreviewViewport *phoneViewport() const { return _viewport; }
  CompactControlBar *compactBar() const { return _compactBar; }
  CompactWindowHandles *compactHandles() const { return _handles; }
  PreviewSurfaceSync *surface() const { return _surface; }
  // The white or black box behind the page.
  QWidget *backdrop() const { return _backdrop; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  class SurfaceStack;
  void onProcessChanged();
  void onModeChanged();
  QCoro::Task<void> ensureWebView();
  void onWebViewReadyChanged();
  QCoro::Task<void> revealWhenAppReady(webview::WebViewController *browser);
  QCoro::Task<bool> waitForFlutterMain(webview::WebViewController *browser, std::function<bool()> isCancelled);
  QCoro::Task<void> purgePageCaches(webview::WebViewController *browser);
  QCoro::Task<void> applyPreviewTheme(kest::Brightness brightness);
  void requestSurfaceSync();
  QCoro::Task<void> burstSyncPreviewSurface();
  QCoro::Task<void> tearDownWebView();
  QCoro::Task<void> disposeController();
  // Shows `error` as the preview's failure, here and in the server's status.
  void setFailure(std::exception_ptr error);
  double devicePixelRatio() const;
  std::optional<QSizeF> measuredSurfaceSize() const;
  QSizeF initialSurfaceSize() const;
  std::optional<QSizeF> phoneViewportSize() const;
  // Brings the kept children up to date with both controllers.
  void rebuild();
  // The controls of the bar that shows (the compact window's, or the
  // header's), in the same order in both: view modes, themes, Minimize or
  // Expand.
  std::vector<QWidget *> barControls() const;
  void layOut();

  BrevixProcessController &_process;
  preview::PreviewModeController &_mode;
  bool _animateBackground;

  std::unique_ptr<webview::WebViewController> _browser;
  bool _loading = false;
  bool _managerReady = false;
  std::optional<QString> _error;
  int _seenReloads = 0;
  std::optional<kest::Brightness> _appliedBrightness;
  std::optional<QUrl> _loadedUrl;
  preview::PreviewViewMode _lastViewMode;
  kest::Brightness _lastModeBrightness;
  int _surfaceSyncGeneration = 0;
  int _loadGeneration = 0;
  bool _laidOut = false; // resized while shown at least once

  QMetaObject::Connection _processConnection;
  QMetaObject::Connection _modeConnection;
  QMetaObject::Connection _browserConnection;

  PreviewHeaderBar *_header;
  PreviewHeroGradient *_gradient;
  QWidget *_body;
  SurfaceStack *_stack;
  QWidget *_backdrop;
  QWidget *_placeholder;
  PreviewStatusOverlay *_overlay;
  PreviewSurfaceSync *_surface = nullptr;
  PhonePreviewViewport *_viewport = nullptr;
  CompactWindowHandles *_handles = nullptr;
  CompactControlBar *_compactBar = nullptr;
  RegistrationCodeToast *_toast = nullptr;
};

} // namespace tarnwick
