#pragma once

#include "core/host/errors.h"
#include "core/host/host_platform.h"
#include "core/util/enum.h"
#include "core/util/ordered_map.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick {

// The managed tools. The order is the install and display order everywhere.
#define TARNWICK_TOOL_ID(V) V(commandLineTools) V(developerMode) V(git) V(systemPackages) V(flutter) V(brevixCli)
TARNWICK_ENUM(ToolId, TARNWICK_TOOL_ID)
inline size_t qHash(ToolId id, size_t seed = 0) noexcept { return ::qHash(int(id), seed); }

// The key in the manifest and in the install record ("brevix_cli").
QString manifestId(ToolId id);
QString displayName(ToolId id);
std::vector<HostOs> requiredOnSystems(ToolId id);
// The first tool whose manifest id is exactly `text`.
std::optional<ToolId> toolIdFromManifestId(const QString &text);
// The tools required on the host, in declaration order.
std::vector<ToolId> toolsRequiredOn(const HostPlatform &host);

// A value of the wrong JSON type in a manifest entry.
class ManifestFormatError : public AppException {
public:
  using AppException::AppException;
};

class ToolVersion {
public:
  ToolVersion(std::int64_t major, std::int64_t minor = 0, std::int64_t patch = 0, QStringList pre = {})
      : _major(major), _minor(minor), _patch(patch), _pre(std::move(pre)) {}

  // "v1.2.3-beta.1+build" and the like; none for anything else, numbers that
  // do not fit 64 bits included (version texts come from tools' output).
  static std::optional<ToolVersion> tryParse(const std::optional<QString> &text);

  std::int64_t major() const { return _major; }
  std::int64_t minor() const { return _minor; }
  std::int64_t patch() const { return _patch; }
  const QStringList &pre() const { return _pre; }

  // A pre-release (-beta.1) sorts before its release, a numeric suffix (-1)
  // after it, as a revision.
  int compareTo(const ToolVersion &other) const;
  bool operator==(const ToolVersion &other) const { return compareTo(other) == 0; }
  bool operator<(const ToolVersion &other) const { return compareTo(other) < 0; }
  QString toString() const;

private:
  std::int64_t _major;
  std::int64_t _minor;
  std::int64_t _patch;
  QStringList _pre;
};

// Consistent with ==: numeric identifiers hash by value ("01" as 1).
size_t qHash(const ToolVersion &version, size_t seed = 0) noexcept;

namespace detail {

enum class Op { gte, gt, lte, lt, eq };

struct Constraint {
  Op op;
  ToolVersion version;

  bool allows(const ToolVersion &v) const;
  QString toString() const; // ">=1.0.0", the bound alone for eq
  bool operator==(const Constraint &) const = default;
};

} // namespace detail

class VersionRange {
public:
  // "", "*" and "any" allow every version; otherwise blank- or
  // comma-separated constraints (">=3.24.0 <4.0.0", "=3.27.1", "3.27.1"),
  // all of which must hold.
  static std::optional<VersionRange> tryParse(const QString &text);

  const std::vector<detail::Constraint> &constraints() const { return _constraints; }
  const QString &source() const { return _source; }
  QString toString() const { return _source; }
  bool allows(const std::optional<ToolVersion> &version) const;

private:
  VersionRange(std::vector<detail::Constraint> constraints, QString source)
      : _constraints(std::move(constraints)), _source(std::move(source)) {}

  std::vector<detail::Constraint> _constraints;
  QString _source;
};

struct ToolSpec {
  ToolId id;
  QString displayName;
  VersionRange accepts;
  // The host's versions the install plan must never pick.
  QSet<ToolVersion> avoid;

  // None for an invalid entry; throws ManifestFormatError for a value of the
  // wrong type under id, accepts, displayName or description.
  static std::optional<ToolSpec> tryParse(const QJsonObject &entry, const HostPlatform &host);
};

class ToolManifest {
public:
  using Specs = OrderedMap<ToolId, ToolSpec>;

  // None unless every tool required on the host has a valid entry; entries
  // of other tools are ignored. Throws ManifestFormatError (see ToolSpec).
  static std::optional<ToolManifest> tryParse(const QString &text, const HostPlatform &host);
  // The manifest packaged with the application, read from `assetRoot` (the
  // resource root by default): "assets/toolchain_manifest.json" below it.
  static QCoro::Task<ToolManifest> loadBaked(QString assetRoot = QStringLiteral(":/"),
                                             HostPlatform host = currentHost());

  const Specs &specs() const { return _specs; }
  std::optional<ToolSpec> operator[](ToolId id) const;

private:
  explicit ToolManifest(Specs specs) : _specs(std::move(specs)) {}

  Specs _specs;
};

} // namespace tarnwick
