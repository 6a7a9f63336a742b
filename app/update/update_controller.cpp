#include "app/update/update_controller.h"

#include "app/update/logging_p.h"
#include "core/host/errors.h"
#include "app/platform/host_channels/process_exit.h"
#include "core/async/async.h"

#include <QPointer>

namespace tarnwick {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

void logFailure(const QString &operation, std::exception_ptr error) {
  qCDebug(updateLog).noquote() << QStringLiteral("UpdateController: ") + operation + QStringLiteral(" failed: ") +
                                      errorText(error);
}

// Runs an operation; a missing handler on this host falls back silently,
// any other failure is logged and falls back.
template <typename T> QCoro::Task<T> guard(QString operation, QCoro::Task<T> action, T fallback) {
  try {
    co_return co_await std::move(action);
  } catch (const engine::MissingPluginException &) {
    co_return fallback;
  } catch (...) {
    logFailure(operation, std::current_exception());
    co_return fallback;
  }
}

QCoro::Task<void> guardVoid(QString operation, QCoro::Task<void> action) {
  try {
    co_await std::move(action);
  } catch (const engine::MissingPluginException &) {
  } catch (...) {
    logFailure(operation, std::current_exception());
  }
}

QCoro::Task<void> invoke(engine::MethodChannel channel, QString method, EncodableValue arguments) {
  co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

QString flagText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

UpdateController::UpdateController(engine::BinaryMessenger &messenger, UpdateControllerTargets targets, Settle settle)
    : _messenger(&messenger), _channel(messenger, kChannel), _targets(targets), _settle(std::move(settle)) {
  if (!_settle)
    _settle = [] { return settleAfUnixSockets(); };
}

UpdateController::~UpdateController() {
  // A later call reaches no handler; the host takes "not implemented" as done.
  _messenger->setMessageHandler(kChannel, nullptr);
}

QCoro::Task<std::unique_ptr<UpdateController>> UpdateController::create(engine::BinaryMessenger &messenger,
                                                                         UpdateControllerTargets targets,
                                                                         Settle settle) {
  std::unique_ptr<UpdateController> controller(new UpdateController(messenger, targets, std::move(settle)));
  controller->installHandler();
  co_await controller->refresh();
  controller->watchSession();
  const UpdateState &s = controller->_state;
  QString line = QStringLiteral("UpdateController: configured=%1 canCheck=%2 translocated=%3 auto=%4 %5")
                     .arg(flagText(s.configured), flagText(s.canCheck()), flagText(s.translocated),
                          flagText(s.automaticallyChecks), s.versionLabel());
  if (s.error)
    line += QStringLiteral(" error=") + *s.error;
  qCDebug(updateLog).noquote() << line;
  co_return controller;
}

void UpdateController::installHandler() {
  QPointer<UpdateController> self(this);
  _channel.setAsyncMethodCallHandler([self](engine::MethodCall call) -> QCoro::Task<EncodableValue> {
    if (call.method == QLatin1String("prepareForRelaunch")) {
      if (self)
        co_await self->prepareForRelaunch();
      co_return EncodableValue(true);
    }
    co_return EncodableValue();
  });
}

QCoro::Task<UpdateState> UpdateController::readState() {
  if (_targets.linuxUpdater)
    co_return co_await _targets.linuxUpdater->state();
  const EncodableValue reply = co_await _channel.invokeMethod(QStringLiteral("getState"));
  co_return UpdateState::fromReply(reply);
}

void UpdateController::setState(UpdateState state) {
  if (_disposed || state == _state)
    return;
  _state = std::move(state);
  emit changed();
}

QCoro::Task<void> UpdateController::refresh() {
  QPointer<UpdateController> self(this);
  UpdateState fresh = co_await guard(QStringLiteral("getState"), readState(), UpdateState());
  if (self)
    self->setState(std::move(fresh));
}

QCoro::Task<void> UpdateController::checkForUpdates() {
  QPointer<UpdateController> self(this);
  QCoro::Task<void> checking =
      guardVoid(QStringLiteral("checkForUpdates"), invoke(_channel, QStringLiteral("checkForUpdates"), EncodableValue()));
  co_await std::move(checking);
  if (self)
    co_await self->refresh();
}

QCoro::Task<void> UpdateController::setAutomaticallyChecks(bool enabled) {
  QPointer<UpdateController> self(this);
  if (_state.automaticallyChecks != enabled)
    setState(_state.copyWith(enabled));
  if (_targets.linuxUpdater) {
    co_await guardVoid(QStringLiteral("setAutomaticallyChecks"), _targets.linuxUpdater->setAutomaticallyChecks(enabled));
  } else {
    EncodableValue arguments(EncodableMap{{QStringLiteral("enabled"), EncodableValue(enabled)}});
    co_await guardVoid(QStringLiteral("setAutomaticallyChecks"),
                       invoke(_channel, QStringLiteral("setAutomaticallyChecks"), std::move(arguments)));
  }
  if (self)
    co_await self->refresh();
}

void UpdateController::watchSession() {
  if (_targets.process)
    _sessionListeners.push_back(_targets.process->onChanged(&_listeners, [this] { syncSessionBusy(); }));
  if (_targets.agent)
    _sessionListeners.push_back(_targets.agent->onChanged(&_listeners, [this] { syncSessionBusy(); }));
  syncSessionBusy();
}

void UpdateController::syncSessionBusy() {
  if (_targets.linuxUpdater || _disposed)
    return;
  const bool busy = (_targets.process && _targets.process->canStop()) ||
                    (_targets.agent && _targets.agent->isServeRunning());
  if (busy == _lastBusySent)
    return;
  _lastBusySent = busy;
  EncodableValue arguments(EncodableMap{{QStringLiteral("busy"), EncodableValue(busy)}});
  detach(guardVoid(QStringLiteral("setSessionBusy"), invoke(_channel, QStringLiteral("setSessionBusy"), arguments)),
         QStringLiteral("UpdateController"));
}

QCoro::Task<void> UpdateController::prepareForRelaunch() {
  Settle settle = _settle;
  SessionTeardownTargets targets{_targets.browser, _targets.process, _targets.agent, _targets.cloudPublish};
  try {
    co_await teardownSession(targets, teardownLimit);
  } catch (...) {
    qCDebug(updateLog).noquote() << QStringLiteral("UpdateController: teardown before relaunch failed: ") +
                                        errorText(std::current_exception());
  }
  co_await settle();
}

void UpdateController::dispose() {
  _disposed = true;
  for (const QMetaObject::Connection &connection : std::exchange(_sessionListeners, {}))
    QObject::disconnect(connection);
}

} // namespace tarnwick

#include "moc_update_controller.cpp"
