#include "windows_host/host_window.h"

#include "core/async/deadline.h"
#include "standins/file_dialog/file_dialog.h"
#include "standins/webview_cef/webview_cef.h"
#include "windows_host/logging_p.h"
#include "windows_host/win32/window_placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QVBoxLayout>

namespace tarnwick::host {

namespace {

QByteArray lifecycleCall(const QString &method) {
  return engine::StandardMethodCodec::encodeMethodCall({method, {}});
}

} // namespace

HostWindow::HostWindow(engine::EngineProject project, std::unique_ptr<standins::UpdateLibrary> updateLibrary,
                       UpdateSettings updateSettings)
    : _project(std::move(project)), _updateLibrary(std::move(updateLibrary)),
      _updateSettings(std::move(updateSettings)), _endEventLoop([] { QCoreApplication::exit(0); }) {
  setWindowTitle(QStringLiteral("Tarnwick"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

HostWindow::~HostWindow() { releaseChannelObjects(); }

void HostWindow::releaseChannelObjects() {
  _compactWindow.reset();
  _toasts.reset();
  _updater.reset();
  if (_lifecycleChannel)
    _lifecycleChannel.reset();
  delete std::exchange(_viewController, nullptr);
}

std::optional<engine::AppLoadFailure> HostWindow::create(TarnwickAppMain entry) {
  releaseChannelObjects();
  _viewController = new engine::ViewController(_project, this);
  layout()->addWidget(_viewController);
  const std::optional<engine::AppLoadFailure> failure = entry ? _viewController->start(entry) : _viewController->start();
  if (failure) {
    releaseChannelObjects();
    return failure;
  }
  engine::BinaryMessenger &messenger = _viewController->messenger();
  // Plug-ins first, the folder chooser before any browser.
  standins::registerFileDialog(_viewController->registrar(QStringLiteral("file_dialog")));
  standins::registerWebviewCef(_viewController->registrar(QStringLiteral("webview_cef")).messenger());
  _lifecycleChannel.emplace(messenger, hostLifecycleChannelName);
  if (!_updateLibrary)
    _updateLibrary = standins::makeUpdateLibrary();
  _updater = std::make_unique<UpdateBridge>(messenger, std::move(_updateLibrary), _updateSettings,
                                            [this] { closeForReal(); });
  _toasts = std::make_unique<ToastNotifications>(messenger, this);
  _compactWindow = std::make_unique<CompactWindow>(messenger, this);

  _viewController->setNextFrameCallback([this] {
    qCInfo(windowsHostLog).noquote() << "First frame drawn.";
    // Shown, the window has the frame a window manager gave it, whose size
    // nothing told before: placed again, the whole frame is in the work area.
    if (frameGeometry() != geometry())
      placeInWorkArea();
    if (_updater)
      _updater->ensureInitialized();
    emit firstFrameDrawn();
  });

  placeInWorkArea();
  makeWithAlphaChannel();
  // Qt paints only what is shown, so the window shows now and the first
  // frame follows.
  show();
  _viewController->forceRedraw();
  return std::nullopt;
}

// The compact window is translucent, and an X window's visual is chosen
// once, as it is made: made with an alpha channel, the window lets a
// compositor show the desktop around the phone without being made again
// (which would hide it and lose its activation). Until then it paints
// opaque, as a window without translucency does.
void HostWindow::makeWithAlphaChannel() {
  if (testAttribute(Qt::WA_WState_Created))
    return;
  const bool noBackground = testAttribute(Qt::WA_NoSystemBackground);
  const bool translucent = testAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TranslucentBackground, true);
  winId();
  setAttribute(Qt::WA_TranslucentBackground, translucent);
  setAttribute(Qt::WA_NoSystemBackground, noBackground);
}

void HostWindow::placeInWorkArea() {
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen)
    return;
  // Logical pixels: Qt scales them, so the device ratio here is 1.
  const QRect work = screen->availableGeometry();
  const IntRect workRect{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
  const QRect outer = frameGeometry();
  const QRect client = geometry();
  const FrameMargins frame{client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                           outer.bottom() - client.bottom()};
  const IntRect placed = clientArea(mainWindowPlacement(workRect, 1.0), frame);
  const IntSize minimum = mainWindowMinimumSize(workRect, frame);
  setMinimumSize(minimum.width, minimum.height);
  setGeometry(placed.left, placed.top, placed.width(), placed.height());
}

void HostWindow::closeEvent(QCloseEvent *event) {
  if (_closingForReal || !_lifecycleChannel || !_viewController) {
    QWidget::closeEvent(event);
    return;
  }
  // The application decides; only a refusal to answer closes it here.
  event->ignore();
  QPointer<HostWindow> self(this);
  _viewController->messenger().send(
      hostLifecycleChannelName, lifecycleCall(QStringLiteral("requestExit")),
      [self](std::optional<QByteArray> bytes) {
        if (!self)
          return;
        bool success = false;
        if (bytes) {
          try {
            success = engine::StandardMethodCodec::decodeResponse(*bytes).kind ==
                      engine::MethodResponse::Kind::success;
          } catch (const engine::CodecError &) {
          }
        }
        if (!success)
          self->closeForReal();
      });
}

bool HostWindow::runEndSessionTeardown(std::chrono::milliseconds limit) {
  if (!_lifecycleChannel || !_viewController)
    return false;
  struct Wait {
    bool replied = false;
    QPointer<QEventLoop> loop;
  };
  // Shared with the reply, which may come after this wait has given up.
  auto wait = std::make_shared<Wait>();
  QEventLoop loop;
  wait->loop = &loop;
  _viewController->messenger().send(hostLifecycleChannelName, lifecycleCall(QStringLiteral("endSession")),
                                    [wait](std::optional<QByteArray>) {
                                      wait->replied = true;
                                      if (wait->loop)
                                        wait->loop->quit();
                                    });
  DeadlineTimer deadline;
  connect(&deadline, &DeadlineTimer::expired, &loop, &QEventLoop::quit);
  deadline.start(limit);
  if (!wait->replied)
    loop.exec();
  if (wait->replied)
    qCInfo(windowsHostLog).noquote() << "End of session: the application has answered.";
  else
    qCInfo(windowsHostLog).noquote() << "End of session: no answer in time.";
  return wait->replied;
}

void HostWindow::closeForReal() {
  _closingForReal = true;
  close();
  if (_endEventLoop)
    _endEventLoop();
}

void HostWindow::bringToFront() {
  if (isMinimized())
    setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

} // namespace tarnwick::host

#include "moc_host_window.cpp"
