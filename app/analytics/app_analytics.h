#pragma once

#include "app/analytics/analytics_transport.h"
#include "core/host/host_platform.h"
#include "app/util/ordered_json.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

// The common properties of one running studio.
struct AnalyticsContext {
  QString appVersion;
  QString appBuild;
  QString platform;
  QString osVersion;
  QString runtimeVersion;
  bool isDebug = true;

  static AnalyticsContext current(const QString &build, const QString &version);
  // "$lib", "$lib_version", "app_version", "app_build", "platform",
  // "os_version", "qt_version", "is_debug", in this order.
  OrderedJsonObject toProperties() const;
};

// The project key and service host the build was configured with; both
// empty unless the build sets them, and then nothing is ever sent.
struct AnalyticsSettings {
  QString projectKey;
  QString host;
  bool usable() const { return !projectKey.isEmpty() && !host.isEmpty(); }
};
AnalyticsSettings analyticsBuildSettings();

// Reports usage events without ever delaying or failing the reporter.
class AppAnalytics {
public:
  AppAnalytics(std::shared_ptr<AnalyticsTransport> transport, AnalyticsContext context, QString distinctId,
               bool enabled);

  // An enabled client for this build when it was configured with a project
  // key and host; otherwise the disabled one (and the id file is not touched).
  static std::shared_ptr<AppAnalytics> create(const QString &build, const QString &version,
                                              const AnalyticsSettings &settings = analyticsBuildSettings());
  static std::shared_ptr<AppAnalytics> disabled();

  const AnalyticsContext &context() const { return _context; }
  const QString &distinctId() const { return _distinctId; }
  bool enabled() const { return _enabled; }
  // Sends started and not yet completed.
  int pendingCount() const { return int(_pending->size()); }

  // Starts the send and returns at once; its failure is swallowed.
  void capture(const QString &event, const OrderedJsonObject &properties = {});
  // Ends the sends under way without waiting for their answers and
  // disables the client.
  void abort();

  void appOpened(int recentProjectCount, const std::vector<std::pair<QString, QString>> &toolSources,
                 bool toolchainSetupRequired);
  void projectOpened();
  void projectCreated(std::chrono::microseconds duration, const std::optional<QString> &failureStage,
                      QStringList ideIds, bool success);

private:
  std::shared_ptr<AnalyticsTransport> _transport;
  AnalyticsContext _context;
  QString _distinctId;
  bool _enabled;
  std::shared_ptr<std::vector<std::uint64_t>> _pending = std::make_shared<std::vector<std::uint64_t>>();
  std::uint64_t _nextSend = 0;
};

// The process-wide client: the disabled one until start-up replaces it.
AppAnalytics &appAnalytics();
void setAppAnalytics(std::shared_ptr<AppAnalytics> analytics);
// The studio's end, while the application object is still there: aborts
// the process-wide client and puts the disabled one in its place. Its HTTP
// client's network thread is gone when this returns; the aborted sends end
// at the event loop's next turn, if there is one.
void releaseAppAnalytics();

// `<home>/.brevix/uuid`, or none without a home folder.
std::optional<QString> analyticsUserIdPath(const std::optional<QString> &home = homeDirectory());
// The stored id, or a new one stored for next time; none when there is no
// home folder or the new id cannot be stored.
std::optional<QString> readOrCreateAnalyticsUserId(const std::optional<QString> &home = homeDirectory());
// A random RFC 4122 version 4 UUID in lower case.
QString generateUuidV4();

} // namespace tarnwick
