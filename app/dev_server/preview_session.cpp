// The preview session: which app the preview shows and where, whether it is
// live, its reloads and failures, the registration code the server printed,
// and the hot restart that recovers a preview that stalled.

#include "app/dev_server/brevix_process_controller.h"

#include "core/async/async.h"
#include "core/host/errors.h"

#include <QPointer>

namespace tarnwick {

// A URL alone is not enough: one kept from an earlier run does not count once the process is idle
// or stopping.
bool BrevixProcessController::previewReady() const {
  const ProcessState now = state();
  return _previewUrl && (now == ProcessState::starting || now == ProcessState::running);
}

// Picks in three passes: an app that already has a URL, then one configured for the web-server
// device, then the first listed. A later app with a URL therefore beats an earlier web-server app
// without one.
std::optional<FlutterAppLog> BrevixProcessController::previewApp() const {
  const std::vector<FlutterAppLog> apps = _log->apps();
  for (const FlutterAppLog &app : apps)
    if (app.status.url)
      return app;
  for (const FlutterAppLog &app : apps)
    if (app.config.device == QStringLiteral("web-server"))
      return app;
  if (!apps.empty())
    return apps.front();
  return std::nullopt;
}

std::optional<QUrl> BrevixProcessController::previewUrl() const {
  if (!_previewUrl)
    return std::nullopt;
  const QUrl url(*_previewUrl, QUrl::TolerantMode);
  // The preview's browser loads it: web addresses only.
  if (!url.isValid() || (url.scheme() != QLatin1StringView("http") && url.scheme() != QLatin1StringView("https")))
    return std::nullopt;
  return url;
}

// The order of the checks decides when several conditions hold. A recorded failure or degraded
// runner hides all progress phases, and fetching dependencies hides the missing client.
PreviewPhase BrevixProcessController::phase() const {
  switch (state()) {
  case ProcessState::idle:
    return _failure ? PreviewPhase::failed : PreviewPhase::idle;
  case ProcessState::stopping:
    return PreviewPhase::stopping;
  default:
    break;
  }
  if (_failure || _stage == RunnerStage::degraded)
    return PreviewPhase::failed;
  if (_fetchingDependencies)
    return PreviewPhase::fetchingDependencies;
  if (!_client)
    return PreviewPhase::startingBrevix;
  // With a URL known, being live wins over a preview failure, and neither of them means the page
  // is still connecting.
  if (_previewUrl)
    return _previewLive ? PreviewPhase::ready : _previewFailure ? PreviewPhase::failed : PreviewPhase::connecting;
  const std::optional<FlutterAppLog> app = previewApp();
  if ((app && app->status.launching) || _stage == RunnerStage::running)
    return PreviewPhase::loadingApp;
  return PreviewPhase::waitingForServer;
}


// Answers whether the URL changed and leaves notifying to the caller. Liveness and failure
// describe the page at the old URL, so a change drops both.
bool BrevixProcessController::syncPreviewUrl() {
  const std::optional<FlutterAppLog> app = previewApp();
  const std::optional<QString> url = app ? app->status.url : std::nullopt;
  if (url == _previewUrl)
    return false;
  _previewUrl = url;
  _previewLive = false;
  _previewFailure.reset();
  return true;
}

void BrevixProcessController::launchPreviewAppIfIdle() {
  if (!_client)
    return;
  const std::optional<FlutterAppLog> app = previewApp();
  if (!app)
    return;
  if ((app->config.autoLaunch && _launchedRunner) || _previewLaunchRequested || !_canLaunchApps ||
      _stage != RunnerStage::running)
    return;
  if (app->status.running || app->status.launching)
    return;
  // Set before the task is detached, so a repeated call cannot send a second launch while the
  // first is under way.
  _previewLaunchRequested = true;
  detach(sendLaunch(app->config.id, app->config.name), QStringLiteral("Preview launch"));
}

QCoro::Task<void> BrevixProcessController::sendLaunch(QString appId, QString name) {
  // The controller may be destroyed during the wait, so the log member is touched afterwards only
  // if this pointer still holds.
  QPointer<BrevixProcessController> self(this);
  std::optional<QString> error;
  try {
    co_await _client->launchFlutterApp(appId);
  } catch (...) {
    error = errorText(std::current_exception());
  }
  if (self && error)
    _log->addLocal(QStringLiteral("Could not launch %1.").arg(name), RunnerLogLevel::warning, error);
}

void BrevixProcessController::markPreviewLive() {
  if (!previewReady() || _previewLive)
    return;
  _previewLive = true;
  // A live page also disproves an earlier runner failure, which would otherwise keep phase() at
  // failed.
  _failure.reset();
  _previewFailure.reset();
  notify();
}

void BrevixProcessController::setPreviewFailure(std::optional<QString> message) {
  // Clearing the failure is accepted in any state, but a message needs a ready preview to refer
  // to.
  if (message == _previewFailure || (message && !previewReady()))
    return;
  _previewFailure = std::move(message);
  notify();
}

void BrevixProcessController::requestPreviewReload() {
  if (!previewReady())
    return;
  ++_previewReloads;
  _previewFailure.reset();
  notify();
}

QCoro::Task<bool> BrevixProcessController::recoverStalledPreview() {
  if (!previewReady() || _previewLive || !_client || _stage != RunnerStage::running || _stopping)
    co_return false;
  QPointer<BrevixProcessController> self(this);
  _log->addLocal(QStringLiteral("The app did not start in the preview. Hot restarting it."), RunnerLogLevel::warning);
  // hotRestart() gives no result here, so a changed reload count is what tells that the restart
  // led to a reload.
  const int before = _previewReloads;
  co_await hotRestart();
  co_return self && _previewReloads != before;
}

void BrevixProcessController::dismissRegistrationCode() {
  if (!_registrationCode)
    return;
  _registrationCode.reset();
  notify();
}

} // namespace tarnwick
