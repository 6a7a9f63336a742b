/*
 * Keeps a cached integration status in step with the integration it asks. A refresh awaits the
 * status, then stores it and emits changed only when the answer is still current and differs. Add
 * and remove both run through thenRefresh, so the status is read again whether the change worked
 * or not. Control may come back after the controller is gone, so code behind an await goes through
 * a QPointer.
 */
#include "app/platform/linux/desktop_integration_controller.h"

#include "app/platform/linux/logging_p.h"
#include "app/platform/linux/running_app_image.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace tarnwick {

std::shared_ptr<DesktopIntegrationOperations> defaultDesktopIntegration() {
  const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  return std::make_shared<DesktopIntegration>(
      Environment::system(false), currentHost(), [executable] { return readRunningVersion(executable); },
      executable);
}

DesktopIntegrationController::DesktopIntegrationController(std::shared_ptr<DesktopIntegrationOperations> integration,
                                                           QObject *parent)
    : QObject(parent), _integration(std::move(integration)) {}

QCoro::Task<void> DesktopIntegrationController::refresh() {
  // With two overlapping refreshes numbered 1 and 2, the answer of 1 finds _generation at 2 and is
  // dropped, whichever ends first.
  const quint64 generation = ++_generation;
  QPointer<DesktopIntegrationController> self(this);
  const std::shared_ptr<DesktopIntegrationOperations> integration = _integration;
  DesktopIntegrationStatus status = DesktopIntegrationStatus::unavailable;
  try {
    QCoro::Task<DesktopIntegrationStatus> asking = integration->status();
    status = co_await std::move(asking);
  } catch (const std::exception &e) {
    qCDebug(platformLinuxLog).noquote() << "desktop integration status failed:" << errorText(e);
  }
  // The null check must come first, since the other tests read members of an object that may have
  // been deleted during the await.
  if (!self || self->_disposed || generation != self->_generation || status == self->_status)
    co_return;
  self->_status = status;
  emit self->changed();
}

QCoro::Task<void> DesktopIntegrationController::thenRefresh(QCoro::Task<void> change) {
  QPointer<DesktopIntegrationController> self(this);
  // A handler cannot co_await, so the failure is kept here and rethrown once the refresh is done.
  std::exception_ptr failure;
  try {
    co_await std::move(change);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    QCoro::Task<void> refreshing = self->refresh();
    co_await std::move(refreshing);
  }
  if (failure)
    std::rethrow_exception(failure);
}

QCoro::Task<void> DesktopIntegrationController::add() { return thenRefresh(_integration->add()); }

QCoro::Task<void> DesktopIntegrationController::remove() { return thenRefresh(_integration->remove()); }

void DesktopIntegrationController::dispose() {
  _disposed = true;
  disconnect(this, nullptr, nullptr, nullptr);
}

} // namespace tarnwick

#include "moc_desktop_integration_controller.cpp"
