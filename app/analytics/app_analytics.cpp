/*
 * Builds usage events and sends them in the background under an id kept in the home folder.
 * capture merges the context's properties with the event's own, adds a number to the pending list
 * and starts runSend, which takes the number out again when the send has ended. The event methods
 * below go through capture, so a disabled client drops their events there. One process-wide client
 * sits in the slot that installed holds, and that slot is kept non-null.
 */
#include "app/analytics/app_analytics.h"

#include "app/platform/http_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>
#include <QSysInfo>
#include <QtGlobal>

#include <algorithm>

namespace tarnwick {

namespace {

QString platformName(HostOs os) {
  switch (os) {
  case HostOs::windows:
    return QStringLiteral("Windows");
  case HostOs::macos:
    return QStringLiteral("macOS");
  case HostOs::linux:
    return QStringLiteral("Linux");
  }
  return QString();
}

// Holds its own references to the transport and the pending list, so a send under way stays valid
// after its client is destroyed. The number is taken out on success and failure alike, since the
// catch swallows both a throw from send and one from the wait.
QCoro::Task<> runSend(std::shared_ptr<AnalyticsTransport> transport, OrderedJsonObject message,
                      std::shared_ptr<std::vector<std::uint64_t>> pending, std::uint64_t id) {
  try {
    QCoro::Task<> sending = transport->send(std::move(message));
    co_await sending;
  } catch (...) {
    // No log line, no retry: analytics never affects the studio.
  }
  pending->erase(std::remove(pending->begin(), pending->end(), id), pending->end());
}

std::shared_ptr<AppAnalytics> &installed() {
  static std::shared_ptr<AppAnalytics> analytics = AppAnalytics::disabled();
  return analytics;
}

} // namespace

AnalyticsContext AnalyticsContext::current(const QString &build, const QString &version) {
  AnalyticsContext context;
  context.appVersion = version;
  context.appBuild = build;
  context.platform = platformName(currentHost().os());
  context.osVersion = QSysInfo::prettyProductName();
  context.runtimeVersion = QString::fromLatin1(qVersion());
#ifdef QT_NO_DEBUG
  context.isDebug = false;
#else
  context.isDebug = true;
#endif
  return context;
}

OrderedJsonObject AnalyticsContext::toProperties() const {
  OrderedJsonObject properties;
  properties.set(QStringLiteral("$lib"), "tarnwick");
  properties.set(QStringLiteral("$lib_version"), appVersion);
  properties.set(QStringLiteral("app_version"), appVersion);
  properties.set(QStringLiteral("app_build"), appBuild);
  properties.set(QStringLiteral("platform"), platform);
  properties.set(QStringLiteral("os_version"), osVersion);
  properties.set(QStringLiteral("qt_version"), runtimeVersion);
  properties.set(QStringLiteral("is_debug"), isDebug);
  return properties;
}

AnalyticsSettings analyticsBuildSettings() {
  return AnalyticsSettings{QStringLiteral(TARNWICK_ANALYTICS_PROJECT_KEY), QStringLiteral(TARNWICK_ANALYTICS_HOST)};
}

AppAnalytics::AppAnalytics(std::shared_ptr<AnalyticsTransport> transport, AnalyticsContext context,
                           QString distinctId, bool enabled)
    : _transport(std::move(transport)), _context(std::move(context)), _distinctId(std::move(distinctId)),
      _enabled(enabled) {}

std::shared_ptr<AppAnalytics> AppAnalytics::create(const QString &build, const QString &version,
                                                   const AnalyticsSettings &settings) {
  if (!settings.usable())
    return disabled();
  std::shared_ptr<HttpClient> client = makeHttpClient();
  auto transport = std::make_shared<PostHogTransport>(settings.projectKey, QUrl(settings.host), std::move(client));
  return std::make_shared<AppAnalytics>(std::move(transport), AnalyticsContext::current(build, version),
                                        readOrCreateAnalyticsUserId().value_or(QStringLiteral("unknown")), true);
}

std::shared_ptr<AppAnalytics> AppAnalytics::disabled() {
  return std::make_shared<AppAnalytics>(std::make_shared<detail::NoopTransport>(), AnalyticsContext(),
                                        QStringLiteral("unknown"), false);
}

void AppAnalytics::capture(const QString &event, const OrderedJsonObject &properties) {
  if (!_enabled)
    return;
  // Context first, then the event's own: on an equal key the event's value wins, in the context's
  // place in the order.
  OrderedJsonObject all = _context.toProperties();
  for (const auto &[key, value] : properties.entries())
    all.set(key, value);
  OrderedJsonObject message;
  message.set(QStringLiteral("event"), event);
  message.set(QStringLiteral("distinct_id"), _distinctId);
  message.set(QStringLiteral("properties"), std::move(all));
  // The number must be in the list before runSend starts: a QCoro task runs at once up to its
  // first wait, so a send that never waits is over when the call returns, and a number added
  // afterwards would stay counted for good.
  const std::uint64_t id = _nextSend++;
  _pending->push_back(id);
  runSend(_transport, std::move(message), _pending, id);
}

void AppAnalytics::abort() {
  // Nothing turns this back on, so later captures stop at their first check.
  _enabled = false;
  _transport->abort();
}

void AppAnalytics::appOpened(int recentProjectCount, const std::vector<std::pair<QString, QString>> &toolSources,
                             bool toolchainSetupRequired) {
  OrderedJsonObject sources;
  for (const auto &[tool, source] : toolSources)
    sources.set(tool, source);
  OrderedJsonObject properties;
  properties.set(QStringLiteral("toolchain_setup_required"), toolchainSetupRequired);
  properties.set(QStringLiteral("tool_sources"), std::move(sources));
  properties.set(QStringLiteral("recent_project_count"), recentProjectCount);
  capture(QStringLiteral("tarnwick.app_opened"), properties);
}

void AppAnalytics::projectOpened() { capture(QStringLiteral("tarnwick.project_opened")); }

void AppAnalytics::projectCreated(std::chrono::microseconds duration, const std::optional<QString> &failureStage,
                                  QStringList ideIds, bool success) {
  // Sorted so the same set of ids gives the same list: b, a and a, b both send a, b. Duplicates
  // stay.
  ideIds.sort();
  OrderedJsonArray ides;
  for (const QString &id : ideIds)
    ides.emplace_back(id);
  OrderedJsonObject properties;
  properties.set(QStringLiteral("ides"), std::move(ides));
  properties.set(QStringLiteral("success"), success);
  // Whole milliseconds, cut off and not rounded: 1999 microseconds give 1.
  properties.set(QStringLiteral("duration_ms"),
                 std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
  // The key is there without a failure too, with null as its value.
  properties.set(QStringLiteral("failure_stage"),
                 failureStage ? OrderedJsonValue(*failureStage) : OrderedJsonValue());
  capture(QStringLiteral("tarnwick.project_created"), properties);
}

AppAnalytics &appAnalytics() { return *installed(); }

// A reference from appAnalytics may dangle after this, since the slot gives up its hold on the old
// client. That client is not aborted; its sends run on with their own references.
void setAppAnalytics(std::shared_ptr<AppAnalytics> analytics) {
  installed() = analytics ? std::move(analytics) : AppAnalytics::disabled();
}

// The swap comes first, so code that asks for the client while abort runs already gets the
// disabled one.
void releaseAppAnalytics() { std::exchange(installed(), AppAnalytics::disabled())->abort(); }

std::optional<QString> analyticsUserIdPath(const std::optional<QString> &home) {
  if (!home)
    return std::nullopt;
  return QDir(*home).filePath(QStringLiteral(".brevix/uuid"));
}

std::optional<QString> readOrCreateAnalyticsUserId(const std::optional<QString> &home) {
  const std::optional<QString> path = analyticsUserIdPath(home);
  if (!path)
    return std::nullopt;
  {
    QFile file(*path);
    if (file.open(QIODevice::ReadOnly)) {
      QStringDecoder decoder(QStringDecoder::Utf8);
      const QString text = QString(decoder(file.readAll())).trimmed();
      // Undecodable text counts as no id, like a missing file.
      if (!decoder.hasError() && !text.isEmpty())
        return text;
    }
  }
  // Reached when the file is missing, cannot be opened, is blank or is not valid UTF-8; the new id
  // then takes its place.
  const QString id = generateUuidV4();
  if (!QDir().mkpath(QFileInfo(*path).absolutePath()))
    return std::nullopt;
  // Through a sibling temporary file: a torn write must not leave a cut id
  // that later runs would keep.
  // The user's alone, whatever the umask or an earlier file's mode.
  QSaveFile file(*path);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return std::nullopt;
  const QByteArray bytes = id.toUtf8();
  // Before commit the real path is untouched, so a short write leaves an earlier file as it was.
  if (file.write(bytes) != bytes.size() || !file.commit())
    return std::nullopt;
  return id;
}

QString generateUuidV4() {
  quint8 bytes[16];
  QRandomGenerator *random = QRandomGenerator::system();
  for (auto &b : bytes)
    b = quint8(random->bounded(256));
  // The high half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10, the
  // variant: 0xAB turns into 0x4B in the first, and 0xFF into 0xBF in the second.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex();
  return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) +
                             '-' + hex.mid(20, 12));
}

} // namespace tarnwick
