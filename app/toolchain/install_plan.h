#pragma once

#include "core/host/errors.h"
#include "core/host/host_platform.h"
#include "app/platform/http_client.h"
#include "app/toolchain/tool_status.h"
#include "app/toolchain/tool_version.h"
#include "app/toolchain/toolchain_services.h"
#include "core/util/ordered_map.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick {

// Sizes come from outside; one above this (a petabyte) or below 0 is taken
// as unknown, so that sums and the space check's threefold never overflow.
inline constexpr std::int64_t kMaxKnownSize = std::int64_t(1) << 50;
std::optional<std::int64_t> knownSize(std::optional<std::int64_t> size);
// The Content-Length a response announces, when it is a known size.
std::optional<std::int64_t> announcedLength(const HttpResponse &response);

struct FlutterRelease {
  ToolVersion version;
  QString url;
  QString sha256; // lower-case hexadecimal
  std::optional<std::int64_t> size;

  FlutterRelease withDownloadBytes(std::optional<std::int64_t> bytes) const;
  bool operator==(const FlutterRelease &) const = default;
};

struct GitRelease {
  ToolVersion version;
  QString url;
  QString sha256; // lower-case hexadecimal
  std::optional<std::int64_t> size;

  bool operator==(const GitRelease &) const = default;
};

struct PlannedTool {
  ToolId id;
  std::optional<ToolVersion> version;
  std::optional<FlutterRelease> flutter; // a fresh Flutter install only
  std::optional<GitRelease> git;

  bool operator==(const PlannedTool &) const = default;
};

// What an install run will fetch, per tool in ToolId order.
class InstallPlan {
public:
  using Tools = OrderedMap<ToolId, PlannedTool>;

  InstallPlan() = default;
  explicit InstallPlan(std::vector<PlannedTool> tools);

  const Tools &tools() const { return _tools; }
  bool covers(const std::vector<ToolId> &ids) const;
  // Absent sizes count as 0.
  std::int64_t downloadBytes() const;
  std::optional<PlannedTool> operator[](ToolId id) const;

private:
  Tools _tools;
};

// A failure to reach or understand a service; the message is for the user.
class PlanException : public AppException {
public:
  using AppException::AppException;
};

// Picks throw FormatException for a `version` that is present but not text.
std::optional<ToolVersion> pickPubVersion(const QByteArray &body, const VersionRange &range,
                                          const QSet<ToolVersion> &avoid);
std::optional<FlutterRelease> pickFlutterRelease(const QByteArray &body, const VersionRange &range,
                                                 const QString &arch);
std::optional<GitRelease> pickGitRelease(const QByteArray &body, const QString &arch);

QUrl brevixVersionsUrl(const ToolchainServices &services);
QUrl flutterReleasesUrlFor(const ToolchainServices &services, HostOs os);
QUrl gitForWindowsReleaseUrl(const ToolchainServices &services);

QCoro::Task<ToolVersion> fetchBrevixVersion(HttpClient &client, ToolchainServices services, VersionRange range,
                                            QSet<ToolVersion> avoid);
QCoro::Task<FlutterRelease> fetchFlutterRelease(HttpClient &client, ToolchainServices services,
                                                VersionRange range, QString arch, HostOs os);
QCoro::Task<GitRelease> fetchGitRelease(HttpClient &client, ToolchainServices services, QString arch);
// The size a HEAD request announces; none on any failure. Never throws.
QCoro::Task<std::optional<std::int64_t>> contentLength(HttpClient &client, QUrl url);

// What one installable tool needs fetched; throws PlanException.
QCoro::Task<PlannedTool> planFor(HttpClient &client, ToolchainServices services, ToolStatus status,
                                 HostOs os);

QString currentPlatformKey(); // "windows-x64", "windows-arm64"
QString currentArch();        // "x64", "arm64"

} // namespace tarnwick
