/*
 * Keeps an embedded browser page in step with a preview server and a view mode, and builds the
 * widgets around it. Signals from the two controllers enter through onProcessChanged and
 * onModeChanged, which start coroutines to load, reload, theme or tear down the browser, while
 * rebuild derives the widget tree from the state they leave. The coroutines share _loading, which
 * admits one load at a time, and generation counters, by which a newer run makes older ones stop
 * at their next check. As the pane can be deleted during a wait, they look at a QPointer before
 * touching it again.
 */
#include "app/ui/preview/preview_pane.h"

#include "app/preview/preview_device.h"
#include "app/preview/preview_scripts.h"
#include "app/preview/preview_theme.h"
#include "app/session/project_session.h"
#include "app/ui/preview/compact_control_bar.h"
#include "app/ui/preview/compact_window_handles.h"
#include "app/ui/preview/phone_viewport.h"
#include "app/ui/preview/preview_header_bars.h"
#include "app/ui/preview/preview_hero_gradient.h"
#include "app/ui/preview/preview_status_overlay.h"
#include "app/ui/preview/preview_surface_sync.h"
#include "app/ui/preview/registration_code_toast.h"
#include "app/widgets/icon_segmented_control.h"
#include "core/async/async.h"
#include "core/async/deadline.h"
#include "core/async/one_shot.h"
#include "core/host/errors.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/clock.h"
#include "webview/webview.h"
#include "webview/webview_bridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QLoggingCategory>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace tarnwick {
Q_LOGGING_CATEGORY(previewPaneLog, "tarnwick.ui_preview")

using namespace std::chrono_literals;
using kest::Brightness;
using preview::PreviewViewMode;
using webview::WebViewController;

namespace {

// Also subtracted in measuredSurfaceSize, so the size given to a new browser matches the area
// layOut leaves under the header.
constexpr int kHeaderHeight = 40;
constexpr int kPhoneMargin = 16;
constexpr int kToastSide = 12;
constexpr int kToastTop = 32;
constexpr int kCompactBarGap = 10;
// With kProbePause between probes, 40 of them span at least 8 seconds before a page counts as
// stalled.
constexpr int kMainProbes = 40;
// Five polls with 200 ms pauses hold a reload back by about a second, plus the time of the calls
// themselves.
constexpr int kPurgePolls = 5;
constexpr auto kProbePause = 200ms;

const QString kBuildFailed = QStringLiteral(
    "The project failed to build, so the server is not running. The server log has the errors \u2014 it "
    "starts again as soon as the project builds.");

// Lives as long as the process, not the pane, so a new pane can still tell that the project
// differs from the one loaded last. Empty until a load with a project path gets through.
std::optional<QString> &lastPreviewProject() {
  static std::optional<QString> path;
  return path;
}

// A script result may arrive as a bool or as the text "true"; other types and texts, "TRUE"
// included, count as false.
bool isTrue(const engine::EncodableValue &value) {
  if (const bool *b = value.get<bool>())
    return *b;
  if (const QString *text = value.get<QString>())
    return *text == QStringLiteral("true");
  return false;
}

// Leaves scheme, host and port: the key by which browsing data is cleared.
QString originOf(const QUrl &url) {
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
      .toString(QUrl::StripTrailingSlash);
}

// Ends a browser the pane let go; owns it until its dispose is over.
QCoro::Task<void> disposeOwned(std::unique_ptr<WebViewController> browser) {
  try {
    auto disposing = browser->dispose();
    co_await std::move(disposing);
  } catch (...) {
    // The pane has let the browser go: nothing waits for its end.
    qCDebug(previewPaneLog).noquote() << "Disposing a browser failed: " + failureMessage(std::current_exception());
  }
}

} // namespace

// Backdrop, surface (or the placeholder) and overlay, one over the other.
class PreviewPane::SurfaceStack : public QWidget {
public:
  SurfaceStack(PreviewPane *pane) : QWidget(pane), _pane(pane) {}
  // In the phone modes the backdrop is drawn in by two device pixels on each side. At ratio 2 that
  // is one logical pixel; at 1.5 it is 1.33, which toAlignedRect rounds outwards to 1.
  void layOut() {
    const double ratio = _pane->devicePixelRatio();
    const bool phone = _pane->_mode.viewMode() != PreviewViewMode::desktop;
    const double inset = phone ? 2 / ratio : 0;
    _pane->_backdrop->setGeometry(QRectF(rect()).adjusted(inset, inset, -inset, -inset).toAlignedRect());
    _pane->_placeholder->setGeometry(rect());
    if (_pane->_surface) {
      _pane->_surface->setGeometry(rect());
      // The page is laid out at the phone's size and shown at the viewport's scale; without a
      // layout size it follows the widget's own geometry.
      if (phone && _pane->_viewport)
        _pane->_surface->setLayoutSize(_pane->phoneViewportSize(), _pane->_viewport->displayScale());
      else
        _pane->_surface->setLayoutSize(std::nullopt);
    }
    _pane->_overlay->setGeometry(rect());
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    layOut();
  }

private:
  PreviewPane *_pane;
};

namespace {
// Paints one colour over its rect.
class Fill : public QWidget {
public:
  // The attribute tells Qt not to clear the background first, which holds because paintEvent
  // covers the whole rect.
  explicit Fill(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  // rebuild calls this on each pass, so an equal colour must not cause a repaint.
  void setColor(QColor color) {
    if (color != _color) {
      _color = color;
      update();
    }
  }
  QColor color() const { return _color; }

protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), _color); }

private:
  QColor _color;
};
} // namespace

// The _last values start from the current mode, so onModeChanged reacts to real changes only. All
// the widgets rebuild uses without a null check have to exist before the call below. Siblings
// stack in order of creation: backdrop, placeholder, overlay.
PreviewPane::PreviewPane(BrevixProcessController &processController, preview::PreviewModeController &previewMode,
                         bool animateBackground, QWidget *parent)
    : KestWidget(parent), _process(processController), _mode(previewMode), _animateBackground(animateBackground),
      _lastViewMode(previewMode.viewMode()), _lastModeBrightness(previewMode.previewBrightness()) {
  _header = new PreviewHeaderBar(
      _mode.previewBrightness(), _mode.viewMode(), _mode.minimized(),
      [this](Brightness b) { _mode.setPreviewBrightness(b); },
      [this](PreviewViewMode m) { _mode.setViewMode(m); }, [this] { _mode.toggleMinimized(); }, this);
  _body = new QWidget;
  _gradient = new PreviewHeroGradient(_animateBackground, _body, this);
  _stack = new SurfaceStack(this);
  _backdrop = new Fill(_stack);
  _placeholder = new Fill(_stack);
  static_cast<Fill *>(_placeholder)->setColor(QColor::fromRgba(kPreviewPlaceholder));
  _overlay = new PreviewStatusOverlay(_process.phase(), {}, false, _stack);
  setAccessibleName(tr("App preview"));

  _processConnection = connect(&_process, &BrevixProcessController::changed, this, [this] { onProcessChanged(); });
  _modeConnection = connect(&_mode, &preview::PreviewModeController::changed, this, [this] { onModeChanged(); });
  rebuild();
  // The server may have been ready before the pane existed, in which case no change signal would
  // come to start the load.
  if (_process.previewReady())
    detach(ensureWebView(), QStringLiteral("Preview load"));
}

PreviewPane::~PreviewPane() {
  // The connections go first, so no signal can run a handler on a pane that is half gone.
  disconnect(_processConnection);
  disconnect(_modeConnection);
  disconnect(_browserConnection);
  // The surface holds the browser's view; let it go before the browser.
  delete _surface;
  _surface = nullptr;
  // The coroutine takes ownership and uses nothing of the pane, so the browser can finish its
  // dispose after the pane is deleted.
  if (_browser)
    detach(disposeOwned(std::move(_browser)), QStringLiteral("Preview dispose"));
}

void PreviewPane::resetLastPreviewProjectForTest() { lastPreviewProject().reset(); }

// ---- following the controllers

void PreviewPane::onProcessChanged() {
  // Settles on one of four courses: tear down when the server is gone, tear down and load when the
  // address changed, load when there is no browser, or else just rebuild, with a reload if the
  // server's reload count moved.
  const bool ready = _process.previewReady();
  if (!ready && _browser) {
    detach(tearDownWebView(), QStringLiteral("Preview tear-down"));
    return;
  }
  // A change of address during a load is left alone here; ensureWebView calls this method again
  // when it is done and the difference is found then.
  if (ready && _browser && !_loading && _process.previewUrl() != _loadedUrl) {
    // The lambda captures nothing and takes the pointer as a parameter, because parameters are
    // copied into the coroutine's frame while captures would die with the temporary lambda at the
    // first wait.
    detach([](QPointer<PreviewPane> self) -> QCoro::Task<void> {
      auto tearingDown = self->tearDownWebView();
      co_await std::move(tearingDown);
      if (!self)
        co_return;
      auto loading = self->ensureWebView();
      co_await std::move(loading);
    }(this),
           QStringLiteral("Preview load"));
    return;
  }
  if (!ready || _browser || _loading) {
    const int reloads = _process.previewReloads();
    // The count is noted before the reload is queued, so further signals with the same count do
    // not queue another. A count that went back to 0, say from 3, is not taken for a reload.
    if (ready && _browser && reloads != _seenReloads && reloads > 0) {
      _seenReloads = reloads;
      kest::afterFrame(this, [this] { detach(reload(), QStringLiteral("Preview reload")); });
    }
    rebuild();
    return;
  }
  // Reached when the server is ready with neither a browser nor a load, which includes the first
  // change after a failed load.
  detach(ensureWebView(), QStringLiteral("Preview load"));
}

// One signal covers every kind of mode change, so the last seen values tell which of the costly
// follow-ups is needed; the rebuild runs regardless.
void PreviewPane::onModeChanged() {
  if (_mode.viewMode() != _lastViewMode) {
    _lastViewMode = _mode.viewMode();
    requestSurfaceSync();
  }
  if (_mode.previewBrightness() != _lastModeBrightness) {
    _lastModeBrightness = _mode.previewBrightness();
    detach(applyPreviewTheme(_lastModeBrightness), QStringLiteral("Preview theme"));
  }
  rebuild();
}

// ---- loading

QCoro::Task<void> PreviewPane::ensureWebView() {
  // _loading is set before the first wait, so a second call made meanwhile returns here instead of
  // creating another browser.
  if (!_process.previewReady() || _loading)
    co_return;
  _loading = true;
  _error.reset();
  _process.setPreviewFailure(std::nullopt);
  rebuild();
  // The pane may go at every wait; nothing of it is touched then.
  const QPointer<PreviewPane> pane(this);
  try {
    if (!_managerReady) {
      QCoro::Task<void> managerInit = webview::WebviewManager::instance().initialize();
      co_await std::move(managerInit);
      if (!pane)
        co_return;
      _managerReady = true;
    }
    // An earlier browser and its surface are gone before the new one takes their place in
    // _browser.
    QCoro::Task<void> disposingOld = disposeController();
    co_await std::move(disposingOld);
    if (!pane)
      co_return;
    _appliedBrightness.reset();
    webview::InjectUserScripts scripts;
    // The brightness goes in as a script at load start, so the page has it from the outset rather
    // than after a later call.
    scripts.add({preview::previewThemeShimScript(_mode.previewBrightness() == Brightness::dark),
                 webview::ScriptInjectTime::LOAD_START});
    scripts.add({preview::previewBootstrapScript(), webview::ScriptInjectTime::LOAD_START});
    _browser = webview::WebviewManager::instance().createWebView(std::move(scripts));
    WebViewController *browser = _browser.get();
    // The browser is created inside this load, which starts the reveal
    // itself once done: one started here would probe a page about to be
    // cleared and reloaded, and could mark it live first.
    _browserConnection = connect(browser, &WebViewController::valueChanged, this, [this] {
      rebuild();
      if (!_loading)
        onWebViewReadyChanged();
    });
    // QUrl accepts relative text such as "index" as valid, hence the separate checks for scheme
    // and host. A missing address becomes an empty string and fails here too; the exception ends
    // as the failure the overlay shows.
    const QUrl url(_process.previewAddress().value_or(QString()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
      throw std::runtime_error(
          QStringLiteral("The preview address %1 is not a URL.").arg(_process.previewAddress().value_or(QString()))
              .toStdString());
    // Noted before the wait, so the onProcessChanged at the end compares against the address this
    // load really used.
    _loadedUrl = url;
    QCoro::Task<void> browserInit = browser->initialize(url.toString(), initialSurfaceSize(), devicePixelRatio());
    co_await std::move(browserInit);
    if (!pane)
      co_return;
    _appliedBrightness = _mode.previewBrightness();
    // Reloads counted up to now are already in the page just loaded and must not trigger another
    // one.
    _seenReloads = _process.previewReloads();
    const std::optional<QString> project = _process.projectSession()->projectPath();
    // Browsing data belongs to an origin, so another project served from the same one would find
    // what its predecessor stored. The data is cleared and the page loaded again without it.
    if (project && lastPreviewProject() && *lastPreviewProject() != *project) {
      QCoro::Task<void> clear = browser->clearBrowsingData(originOf(url));
      co_await std::move(clear);
      if (!pane)
        co_return;
      // Set only after the clearing worked: if that throws, the old path stays and the next load
      // tries again.
      lastPreviewProject() = project;
      QCoro::Task<void> reloading = reload(true);
      co_await std::move(reloading);
      if (!pane)
        co_return;
    } else {
      if (project)
        lastPreviewProject() = project;
      // The valueChanged handler skips the reveal while _loading is set, so it has to be started
      // by hand here.
      onWebViewReadyChanged();
    }
  } catch (...) {
    if (!pane)
      co_return;
    setFailure(std::current_exception());
  }
  // Disposing waits, and co_await is not allowed inside a catch handler, so it happens here. This
  // also covers a failure within reload, which catches its own exceptions and leaves only _error.
  // _loading stays set meanwhile, so no new load can begin.
  if (_error) {
    QCoro::Task<void> disposingFailed = disposeController();
    co_await std::move(disposingFailed);
    if (!pane)
      co_return;
  }
  _loading = false;
  rebuild();
  // Changes that came during the load led to little more than a rebuild, so the state is looked at
  // once more. After a failure this is left out: with no browser and a ready server it would start
  // the next load at once, over and over.
  if (!_error)
    onProcessChanged();
}

void PreviewPane::onWebViewReadyChanged() {
  if (_browser && _browser->value())
    detach(revealWhenAppReady(_browser.get()), QStringLiteral("Preview reveal"));
}

// Marks the preview live once the app's main has run. Each run takes a new generation: if run 4 is
// waiting when run 5 or a reload starts, run 4 finds the counter at 5 and ends without marking
// anything.
QCoro::Task<void> PreviewPane::revealWhenAppReady(WebViewController *browser) {
  const int generation = ++_loadGeneration;
  QPointer<PreviewPane> self(this);
  QPointer<WebViewController> watched(browser);
  // Holds its own copies and tests the pane first, so it can be called after the pane or the
  // browser is gone.
  auto cancelled = [self, watched, generation] {
    return !self || !watched || self->_browser.get() != watched || self->_loadGeneration != generation;
  };
  auto waitingForMain = waitForFlutterMain(browser, cancelled);
  const bool started = co_await std::move(waitingForMain);
  // waitForFlutterMain returns false for a cancelled wait as well as for a stall, so cancellation
  // has to be ruled out before recovery is asked for.
  if (cancelled())
    co_return;
  if (!started) {
    auto recovery = guarded(this, _process.recoverStalledPreview());
    const std::optional<bool> recovering = co_await std::move(recovery);
    // Only a definite false goes on: no recovery was begun, and the page is revealed although main
    // was not seen.
    if (!recovering || *recovering)
      co_return;
  }
  if (cancelled())
    co_return;
  _process.markPreviewLive();
  rebuild();
}

// True as soon as one probe sees main; false when the probes run out or the caller cancels. It
// works from its parameters alone and reads no member, so it may resume after the pane is deleted
// and then stops at the check at the top of the loop.
QCoro::Task<bool> PreviewPane::waitForFlutterMain(WebViewController *browser, std::function<bool()> isCancelled) {
  QPointer<WebViewController> watched(browser);
  for (int probe = 0; probe < kMainProbes; ++probe) {
    if (isCancelled() || !watched)
      co_return false;
    try {
      QCoro::Task<engine::EncodableValue> evaluation = watched->evaluateJavascript(preview::previewMainExecutedProbe());
      if (isTrue(co_await std::move(evaluation)))
        co_return true;
    } catch (...) {
      // Counts as a probe that did not see main.
      qCDebug(previewPaneLog).noquote() << "A probe for the app's main failed: " +
                                               failureMessage(std::current_exception());
    }
    // Tied to the application object rather than the pane, as this wait can outlast the pane.
    auto probePause = pause(kProbePause, QCoreApplication::instance());
    co_await std::move(probePause);
  }
  co_return false;
}

// The steps run in a fixed order: purge caches, reload, wait for main, set the theme, mark live.
// Each wait is followed by a check that no newer load, reload or tear-down has taken over.
QCoro::Task<void> PreviewPane::reload(bool recoverIfStalled) {
  if (!_process.previewReady())
    co_return;
  // Without a ready browser there is nothing to reload, so this becomes a load; if one is already
  // running, that call returns at once.
  if (!_browser || !_browser->value()) {
    auto loading = ensureWebView();
    co_await std::move(loading);
    co_return;
  }
  // Cleared at the start: a reload that works ends an earlier failure.
  _error.reset();
  const int generation = ++_loadGeneration;
  QPointer<PreviewPane> self(this);
  QPointer<WebViewController> browser(_browser.get());
  auto cancelled = [self, browser, generation] {
    return !self || !browser || self->_browser.get() != browser || self->_loadGeneration != generation;
  };
  try {
    auto purging = purgePageCaches(browser);
    co_await std::move(purging);
    if (cancelled())
      co_return;
    QCoro::Task<void> reloading = browser->reloadIgnoreCache();
    co_await std::move(reloading);
    if (cancelled())
      co_return;
    auto waitingForMain = waitForFlutterMain(browser, cancelled);
    const bool started = co_await std::move(waitingForMain);
    if (cancelled())
      co_return;
    // Without recoverIfStalled a stalled page is still themed and marked live below.
    if (!started && recoverIfStalled) {
      QCoro::Task<bool> recover = _process.recoverStalledPreview();
      auto recovery = guarded(this, std::move(recover));
      const std::optional<bool> recovering = co_await std::move(recovery);
      if (!recovering || *recovering)
        co_return;
    }
    if (cancelled())
      co_return;
    // The reloaded page is a new document. Without the reset applyPreviewTheme would take the
    // brightness as already applied and send nothing.
    _appliedBrightness.reset();
    auto theming = applyPreviewTheme(_mode.previewBrightness());
    co_await std::move(theming);
    if (cancelled())
      co_return;
    _process.markPreviewLive();
    rebuild();
  } catch (...) {
    if (!self)
      co_return;
    // The browser is kept here, so a later reload can still succeed; it is ensureWebView that
    // disposes it when the failure came during a load.
    setFailure(std::current_exception());
    rebuild();
  }
}

// Starts the purge in the page, then polls until the page reports it done. Running out of polls or
// a failing script both just return, as the reload that follows ignores the cache anyway.
QCoro::Task<void> PreviewPane::purgePageCaches(WebViewController *browser) {
  QPointer<WebViewController> watched(browser);
  try {
    QCoro::Task<void> purge = watched->executeJavaScript(preview::previewCachePurgeScript());
    co_await std::move(purge);
    for (int poll = 0; poll < kPurgePolls && watched; ++poll) {
      QCoro::Task<engine::EncodableValue> done = watched->evaluateJavascript(preview::previewPurgePoll());
      if (isTrue(co_await std::move(done)))
        co_return;
      auto pollPause = pause(kProbePause, QCoreApplication::instance());
      co_await std::move(pollPause);
    }
  } catch (...) {
    // The reload goes on at once.
    qCDebug(previewPaneLog).noquote() << "Purging the page's caches failed: " +
                                             failureMessage(std::current_exception());
  }
}

// _appliedBrightness is what the page is known to have and is set only after the script succeeded.
// With no ready browser nothing is sent; a new one gets its brightness from the script injected at
// load.
QCoro::Task<void> PreviewPane::applyPreviewTheme(Brightness brightness) {
  if (_appliedBrightness == brightness || !_browser || !_browser->value())
    co_return;
  const QPointer<PreviewPane> pane(this);
  try {
    QCoro::Task<void> apply =
        _browser->executeJavaScript(preview::previewThemeApplyCall(brightness == Brightness::dark));
    co_await std::move(apply);
    if (!pane)
      co_return;
    _appliedBrightness = brightness;
    // Switched back while this was on its way: that sent nothing, as the
    // page still had the old value; it has this one now.
    if (_mode.previewBrightness() != brightness) {
      auto again = applyPreviewTheme(_mode.previewBrightness());
      co_await std::move(again);
    }
  } catch (...) {
    if (!pane)
      co_return;
    setFailure(std::current_exception());
    rebuild();
  }
}

void PreviewPane::setFailure(std::exception_ptr error) {
  // Kept in both places: overlayErrorText reads the pane's copy, and the process controller gets
  // its own.
  _error = failureMessage(error);
  _process.setPreviewFailure(_error);
}

void PreviewPane::requestSurfaceSync() { detach(burstSyncPreviewSurface(), QStringLiteral("Preview surface")); }

// Each call outdates the one before, so quick switches of the view mode leave only the last burst
// running.
QCoro::Task<void> PreviewPane::burstSyncPreviewSurface() {
  if (!_browser || !_browser->value())
    co_return;
  const int generation = ++_surfaceSyncGeneration;
  QPointer<PreviewPane> self(this);
  auto stale = [self, generation] { return !self || self->_surfaceSyncGeneration != generation; };
  // The namespace is needed, because inside the class the member of the same name hides the free
  // function.
  auto syncing = tarnwick::burstSyncPreviewSurface(*_browser, this, stale, phoneViewportSize());
  co_await std::move(syncing);
}

QCoro::Task<void> PreviewPane::tearDownWebView() {
  // Ends reveals and reloads in progress at their next check, before the browser is taken from
  // under them.
  ++_loadGeneration;
  _error.reset();
  _seenReloads = 0;
  _appliedBrightness.reset();
  _loadedUrl.reset();
  auto disposing = guarded(this, disposeController());
  if (co_await std::move(disposing))
    rebuild();
}

QCoro::Task<void> PreviewPane::disposeController() {
  // The browser leaves _browser before the wait, so whoever looks meanwhile finds none and it
  // cannot be disposed twice. Its signal is cut and the surface with its view deleted first. No
  // member is touched after the wait.
  std::unique_ptr<WebViewController> browser = std::move(_browser);
  disconnect(_browserConnection);
  delete _surface;
  _surface = nullptr;
  if (browser) {
    auto disposing = disposeOwned(std::move(browser));
    co_await std::move(disposing);
  }
}

// ---- sizes

double PreviewPane::devicePixelRatio() const {
  // Read from the native window the pane is in; until that exists the ratio is 1.
  if (QWidget *top = window(); top && top->windowHandle())
    return top->windowHandle()->devicePixelRatio();
  return 1;
}

// No value means the desktop mode, where the page takes the size of the space it is given.
std::optional<QSizeF> PreviewPane::phoneViewportSize() const {
  switch (_mode.viewMode()) {
  case PreviewViewMode::desktop:
    return std::nullopt;
  case PreviewViewMode::phonePortrait:
    return preview::previewPhoneViewportSize(preview::PreviewOrientation::portrait);
  case PreviewViewMode::phoneLandscape:
    return preview::previewPhoneViewportSize(preview::PreviewOrientation::landscape);
  }
  return std::nullopt;
}

// The body under the header, for instance 1000 by 600 in a pane of 1000 by 640. No value before a
// real layout, when the widget's size means nothing yet, or in the compact window, which has no
// such body.
std::optional<QSizeF> PreviewPane::measuredSurfaceSize() const {
  if (_mode.compactWindow() || !_laidOut)
    return std::nullopt;
  return QSizeF(width(), height() - kHeaderHeight);
}

QSizeF PreviewPane::initialSurfaceSize() const {
  return preview::previewInitialSurfaceSize(_mode.viewMode(), measuredSurfaceSize());
}

std::optional<QString> PreviewPane::overlayErrorText() const {
  // The first match wins: the pane's own load or theme failure, then the process's, then the
  // failed build.
  if (_error)
    return _error;
  if (_process.failure())
    return failureMessage(*_process.failure());
  if (_process.stage() == RunnerStage::degraded)
    return kBuildFailed;
  return std::nullopt;
}

bool PreviewPane::showingBrowser() const { return _browser && !_loading && _browser->value(); }

// ---- building

void PreviewPane::setAnimateBackground(bool animate) {
  if (animate == _animateBackground)
    return;
  _animateBackground = animate;
  rebuild();
}

// Both bars list their controls in the same order: view modes, brightnesses, then the button that
// minimizes or expands. rebuild moves the focus by index, so a change of order in one bar must be
// made in the other.
std::vector<QWidget *> PreviewPane::barControls() const {
  std::vector<QWidget *> controls;
  const auto add = [&controls](const auto *segmented) {
    controls.insert(controls.end(), segmented->segments().begin(), segmented->segments().end());
  };
  if (_compactBar) {
    add(_compactBar->viewModes());
    add(_compactBar->brightnesses());
    controls.push_back(_compactBar->expandButton()->segment());
  } else {
    add(_header->viewModes());
    add(_header->brightnesses());
    controls.push_back(_header->minimizeButton()->segment());
  }
  return controls;
}

// Brings all widgets in line with the current state and can be called at any time, however little
// changed. It must run to its end without a wait, since it holds plain pointers to widgets
// throughout.
void PreviewPane::rebuild() {
  const bool compact = _mode.compactWindow();
  // The bar that goes into or out of the compact window hands its focus
  // to the same control of the bar that comes (Minimize to Expand and
  // back), instead of Qt handing it on to whatever is next.
  const std::vector<QWidget *> barBefore = barControls();
  if (compact != bool(_compactBar))
    kest::holdFocusAnnouncements();
  const auto barFocus = std::find(barBefore.begin(), barBefore.end(), QApplication::focusWidget());
  // When the focus is not in the bar this is the size of the list, which handFocus then finds out
  // of range for a bar with as many controls.
  const std::size_t barFocusAt = std::size_t(barFocus - barBefore.begin());
  const std::optional<QSizeF> phone = phoneViewportSize();

  const std::optional<QString> error = overlayErrorText();
  const bool loadingFlag = _process.previewReady() && !showingBrowser() && !error;
  _overlay->setState(_process.phase(), error, loadingFlag);

  // The surface follows the browser: shown while it is created and no load
  // runs. Under the overlay it takes no focus.
  if (showingBrowser() && !_surface) {
    _surface = new PreviewSurfaceSync(*_browser, phone, _stack);
    if (webview::WebView *view = _surface->view())
      view->setFocusable(!_overlay->overlayVisible());
    _surface->show();
    // A new child widget lies on top of its siblings, so the overlay has to be raised over the
    // surface again.
    _overlay->raise();
  } else if (_surface && !showingBrowser()) {
    // Only hidden, as during a load; disposeController is what deletes it.
    _surface->hide();
  } else if (_surface) {
    _surface->setFixedSurfaceSize(phone);
    _surface->show();
  }
  static_cast<Fill *>(_backdrop)
      ->setColor(_mode.previewBrightness() == Brightness::dark ? QColor(Qt::black) : QColor(Qt::white));
  // isHidden tells whether the surface itself was hidden. isVisible would also be false while a
  // parent is not yet shown.
  _placeholder->setVisible(!_surface || _surface->isHidden());
  if (webview::WebView *view = _surface ? _surface->view() : nullptr)
    view->setFocusable(!_overlay->overlayVisible() && !_surface->isHidden());

  // Moving the page between the phone's screen and the body, or hiding
  // what holds it, takes the focus out of it, which Qt hands on to the next
  // control: what held it in the page takes it back once the page is placed.
  const QPointer<QWidget> focus = QApplication::focusWidget();
  const bool pageHadFocus = focus && _stack->isAncestorOf(focus);
  _header->setState(_mode.previewBrightness(), _mode.viewMode(), _mode.minimized());
  // The bar that comes shows before the one that goes hides, so the focus
  // moves straight from one to the other.
  if (!compact)
    _header->show();
  if (compact && !_compactBar) {
    _compactBar = new CompactControlBar(
        _process.status(), _mode.viewMode(), _mode.previewBrightness(),
        [this](PreviewViewMode m) { _mode.setViewMode(m); }, [this](Brightness b) { _mode.setPreviewBrightness(b); },
        [this] { _mode.expand(); }, this);
    _compactBar->show();
  }
  if (_compactBar) {
    _compactBar->setViewMode(_mode.viewMode());
    _compactBar->setBrightness(_mode.previewBrightness());
  }
  const auto handFocus = [&] {
    if (const std::vector<QWidget *> bar = barControls(); bar != barBefore && barFocusAt < bar.size())
      bar[barFocusAt]->setFocus(Qt::OtherFocusReason);
  };
  if (compact) {
    handFocus();
    _header->hide();
  } else if (_compactBar) {
    // Clearing the member first makes barControls return the header's controls, while the old bar
    // stays alive until the focus has left it.
    CompactControlBar *gone = std::exchange(_compactBar, nullptr);
    handFocus();
    delete gone;
  }
  _gradient->setVisible(!compact);
  _gradient->setAnimate(_animateBackground && !compact);

  // The phone viewport, in the workspace or the compact window; the desktop
  // page sits in the gradient's body.
  // In the compact window the viewport spans the pane and the phone keeps
  // to its box inside, so the phone's shadow fades out instead of stopping
  // at the box's edge.
  const QMargins margin = compact ? QMargins(kCompactInset, kCompactInset, kCompactInset,
                                             kCompactInset + CompactControlBar::kHeight + kCompactBarGap)
                                  : QMargins(kPhoneMargin, kPhoneMargin, kPhoneMargin, kPhoneMargin);
  const bool wantViewport = compact || phone;
  // A viewport can be kept only if it has the right parent, the pane when compact and the body
  // otherwise, and has handles exactly when compact. Otherwise it is made anew.
  const bool viewportFits = _viewport && (_viewport->parentWidget() == (compact ? this : _body)) &&
                            bool(_handles) == compact;
  if (_viewport && (!wantViewport || !viewportFits)) {
    // Takes the stack back to the pane first: Qt deletes children with their parent, so the
    // browser's surface would go with the viewport.
    _viewport->releaseSurface(this);
    delete _viewport;
    _viewport = nullptr;
    _handles = nullptr;
  }
  if (wantViewport && !_viewport) {
    _handles = compact ? new CompactWindowHandles(_mode) : nullptr;
    // The compact window always has a phone viewport, so in the desktop mode it falls back to the
    // portrait size.
    _viewport = new PhonePreviewViewport(phone.value_or(preview::previewPhoneViewportSize(
                                             preview::PreviewOrientation::portrait)),
                                         _stack, margin, _handles, compact ? this : _body);
    _viewport->show();
  }
  if (_viewport && phone)
    _viewport->setViewportSize(*phone);
  if (!wantViewport && _stack->parentWidget() != _body) {
    _stack->setParent(_body);
  }
  // Qt hides a widget when its parent changes, so the stack has to be shown again after a move.
  _stack->show();
  if (pageHadFocus && focus && focus->isVisible() && QApplication::focusWidget() != focus)
    focus->setFocus(Qt::OtherFocusReason);

  if (const std::optional<QString> &code = _process.registrationCode()) {
    if (!_toast)
      _toast = new RegistrationCodeToast(*code, [this] { _process.dismissRegistrationCode(); }, this);
    _toast->setCode(*code);
    _toast->show();
    _toast->raise();
  } else if (_toast) {
    delete _toast;
    _toast = nullptr;
  }
  layOut();
  // The mode can change the backdrop's inset and the page's layout size without changing the
  // stack's size, in which case no resize event would do this.
  _stack->layOut();
  update();
}

void PreviewPane::layOut() {
  const bool compact = _mode.compactWindow();
  QRect content;
  if (compact) {
    const QRect inner = rect().marginsRemoved(QMargins(kCompactInset, kCompactInset, kCompactInset, kCompactInset));
    const int barHeight = CompactControlBar::kHeight;
    const QRect phoneBox(inner.left(), inner.top(), inner.width(),
                         std::max(0, inner.height() - barHeight - kCompactBarGap));
    // The viewport covers the whole pane; the margins rebuild gave it bring the phone into the
    // same area as phoneBox.
    if (_viewport)
      _viewport->setGeometry(rect());
    if (_compactBar) {
      // QRect::bottom is the last row inside, hence the + 1: a box with top 0 and height 300 has
      // bottom 299, and the bar starts at 310.
      placeBox(_compactBar, QRect(inner.left(), phoneBox.bottom() + 1 + kCompactBarGap, inner.width(), barHeight));
      _compactBar->raise();
    }
    content = phoneBox;
  } else {
    _header->setGeometry(0, 0, width(), kHeaderHeight);
    _gradient->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
    content = _gradient->geometry();
    if (_viewport)
      _viewport->setGeometry(_body->rect());
    else
      _stack->setGeometry(_body->rect());
  }
  if (_toast) {
    // At most the content's width less 12 on each side: 300 leaves 276. Content narrower than 24
    // gives a negative width, which is raised to 0 for the box.
    const int width = std::min(_toast->sizeHint().width(), content.width() - 2 * kToastSide);
    const QRect box(content.left() + (content.width() - width) / 2, content.top() + kToastTop, std::max(0, width),
                    _toast->sizeHint().height());
    placeBox(_toast, box);
  }
}

void PreviewPane::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  // From here on measuredSurfaceSize trusts the pane's size; a resize while hidden does not count.
  if (isVisible())
    _laidOut = true;
  layOut();
}

void PreviewPane::showEvent(QShowEvent *event) {
  KestWidget::showEvent(event);
  // A geometry set before the first show arrives as a resize while hidden.
  _laidOut = true;
  layOut();
}

void PreviewPane::paintEvent(QPaintEvent *) {
  // Nothing outside the phone and the bar in the compact window: its
  // window is translucent.
}

} // namespace tarnwick

#include "moc_preview_pane.cpp"
