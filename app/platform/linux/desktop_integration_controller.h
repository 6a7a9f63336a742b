#pragma once

// The desktop-integration status the menus read, refreshed on demand, and
// the add and remove that refresh it after.

#include "app/platform/linux/desktop_integration.h"

#include <QObject>

#include <qcorotask.h>

#include <memory>

namespace tarnwick {

// The real integration of this process: its environment, host, running
// version and executable.
std::shared_ptr<DesktopIntegrationOperations> defaultDesktopIntegration();

class DesktopIntegrationController : public QObject {
  Q_OBJECT
public:
  explicit DesktopIntegrationController(
      std::shared_ptr<DesktopIntegrationOperations> integration = defaultDesktopIntegration(),
      QObject *parent = nullptr);

  // unavailable until the first refresh.
  DesktopIntegrationStatus status() const { return _status; }
  DesktopIntegrationOperations &integration() const { return *_integration; }

  // Asks the integration again. Refreshes may overlap; only the one started
  // last stores its answer, so an older, slower one cannot overwrite a newer
  // status. A failure counts as unavailable.
  QCoro::Task<void> refresh();
  // The integration's add or remove, then a refresh, also after a failure,
  // which then passes on.
  QCoro::Task<void> add();
  QCoro::Task<void> remove();

  // Freezes the status and lets the listeners go.
  void dispose();
  bool disposed() const { return _disposed; }

signals:
  void changed();

private:
  QCoro::Task<void> thenRefresh(QCoro::Task<void> change);

  std::shared_ptr<DesktopIntegrationOperations> _integration;
  DesktopIntegrationStatus _status = DesktopIntegrationStatus::unavailable;
  bool _disposed = false;
  quint64 _generation = 0;
};

} // namespace tarnwick
