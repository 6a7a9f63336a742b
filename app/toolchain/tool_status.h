#pragma once

#include "core/host/environment.h"
#include "core/host/host_platform.h"
#include "app/toolchain/install_record.h"
#include "app/toolchain/tool_version.h"
#include "app/toolchain/toolchain_paths.h"
#include "core/util/enum.h"
#include "core/util/ordered_map.h"

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class ProbeSystem;

// Where a found tool came from: the machine, or the studio's own install.
#define TARNWICK_TOOL_SOURCE(V) V(host) V(tarnwick)
TARNWICK_ENUM(ToolSource, TARNWICK_TOOL_SOURCE)
QString label(ToolSource source); // the Tools pane's badge

#define TARNWICK_TOOL_FITNESS(V) V(satisfied) V(notFound) V(wrongVersion) V(unusable) V(incomplete)
TARNWICK_ENUM(ToolFitness, TARNWICK_TOOL_FITNESS)

#define TARNWICK_TOOL_ACTION(V) V(none) V(install) V(update) V(manual)
TARNWICK_ENUM(ToolAction, TARNWICK_TOOL_ACTION)

// Flutter version managers.
#define TARNWICK_FLUTTER_WRAPPER(V) V(fvm) V(puro)
TARNWICK_ENUM(FlutterWrapper, TARNWICK_FLUTTER_WRAPPER)
QString command(FlutterWrapper wrapper); // "fvm"
QString label(FlutterWrapper wrapper);   // "FVM"

// The version manager whose folder holds `path` (a ".puro" segment before an
// "fvm" or ".fvm" one), or none.
std::optional<FlutterWrapper> flutterWrapperFor(const QString &path);

// One place where a tool was looked for.
struct ToolCandidate {
  ToolId id;
  ToolSource source;
  ToolFitness fitness;
  std::optional<QString> installDir;
  std::optional<QString> executable;
  std::optional<ToolVersion> version;
  // Why it is not satisfied: lower case, no final full stop.
  std::optional<QString> reason;
  // Extra facts by key ("flutterRoot", "dartExecutable", "channel",
  // "launcher", "launcherPath", "missing", "packages", "installCommand").
  OrderedMap<QString, QString> details;

  std::optional<QString> detail(const QString &key) const;
  std::optional<QString> launcher() const { return detail(QStringLiteral("launcher")); }
  std::optional<QString> launcherPath() const { return detail(QStringLiteral("launcherPath")); }
};

// One tool's result of a probe.
struct ToolStatus {
  ToolSpec spec;
  std::vector<ToolCandidate> candidates; // in probe order
  ToolAction action;

  std::optional<ToolCandidate> resolved() const; // the first satisfied one
  bool isSatisfied() const { return resolved().has_value(); }
  // The first candidate that was found but not satisfied.
  std::optional<ToolCandidate> bestRejected() const;
};

// The result of one probe; an empty one stands for a probe that failed.
struct ToolchainInventory {
  OrderedMap<ToolId, ToolStatus> statuses;
  std::vector<FlutterWrapper> flutterWrappers; // in enum order
  bool flutterOnPath = false;
  bool legacyInstallFound = false;
  bool longPathsOff = false; // Windows only

  std::optional<ToolStatus> operator[](ToolId id) const;
  std::vector<ToolStatus> missingRequired() const;   // map order
  std::vector<ToolStatus> installable() const;       // install or update, in ToolId order
  std::vector<ToolStatus> needsManualUpdate() const; // map order
  bool needsSetup() const;
  bool flutterShimMissing() const;
  // A Flutter of any fitness was found on the machine.
  bool flutterFound() const;
};

// One probe's inventory with its host: the executables, the Flutter SDK root,
// the child-process environment and, in the user's words, why a tool cannot
// be used.
class Toolchain {
public:
  explicit Toolchain(ToolchainInventory inventory, std::optional<HostPlatform> host = std::nullopt)
      : _inventory(std::move(inventory)), _host(std::move(host)) {}

  const ToolchainInventory &inventory() const { return _inventory; }
  const HostPlatform &host() const { return _host ? *_host : currentHost(); }

  // One probe run of the machine (of `system` when given; see tool_probe.h).
  static QCoro::Task<Toolchain> resolve(ToolManifest manifest, ToolchainPaths paths, InstallRecord record,
                                        bool deep = false, std::shared_ptr<ProbeSystem> system = nullptr);

  std::optional<ToolCandidate> resolvedTool(ToolId id) const;
  std::optional<QString> flutterExecutable() const;
  std::optional<QString> flutterRoot() const;
  std::optional<QString> dartExecutable() const;
  std::optional<QString> brevixExecutable() const;
  // The folders of the resolved Flutter and framework tool executables.
  QStringList binPathPrefix() const;

  // The environment for child processes: this process's, or `inherited`,
  // with the toolchain's folders first on PATH, the SDK variables unless a
  // version manager's launcher is in use, and colour terminal settings.
  Environment processEnvironment() const;
  Environment processEnvironment(const Environment &inherited) const;

  // None when the tool is satisfied, else the message for the user.
  std::optional<QString> unavailableReason(ToolId id) const;

private:
  ToolchainInventory _inventory;
  std::optional<HostPlatform> _host;
};

} // namespace tarnwick
