/*
 * Answers questions about the result of a tool probe: which candidate of a tool is usable, what
 * can be installed, and how child processes reach the tools. Lookups by id go through the ordered
 * map's find, whose null result becomes an empty optional, false or a message. The executables and
 * folders that Toolchain hands out come from resolvedTool, so a rejected candidate does not supply
 * one. processEnvironment then puts those folders in front of an inherited environment. Nothing
 * here changes the inventory; the optionals and vectors returned are copies.
 */
#include "app/toolchain/tool_status.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace tarnwick {

QString label(ToolSource source) {
  return source == ToolSource::host ? QStringLiteral("System") : QStringLiteral("Tarnwick");
}

QString command(FlutterWrapper wrapper) { return enumName(wrapper); }

QString label(FlutterWrapper wrapper) {
  return wrapper == FlutterWrapper::fvm ? QStringLiteral("FVM") : QStringLiteral("Puro");
}

// Compares whole path segments, so "/home/a/fvm/versions" matches while "/home/a/fvm2" does not.
// Both kinds of slash split the path on any host, and case counts.
std::optional<FlutterWrapper> flutterWrapperFor(const QString &path) {
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  const QStringList segments = path.split(separators);
  if (segments.contains(QLatin1String(".puro")))
    return FlutterWrapper::puro;
  if (segments.contains(QLatin1String("fvm")) || segments.contains(QLatin1String(".fvm")))
    return FlutterWrapper::fvm;
  return std::nullopt;
}

std::optional<QString> ToolCandidate::detail(const QString &key) const {
  if (const QString *value = details.find(key))
    return *value;
  return std::nullopt;
}

std::optional<ToolCandidate> ToolStatus::resolved() const {
  for (const auto &candidate : candidates)
    if (candidate.fitness == ToolFitness::satisfied)
      return candidate;
  return std::nullopt;
}

// A place where nothing was found has no fault to report, so notFound is passed over too. A tool
// seen nowhere gives none, and unavailableReason then falls back to "is not installed".
std::optional<ToolCandidate> ToolStatus::bestRejected() const {
  for (const auto &candidate : candidates)
    if (candidate.fitness != ToolFitness::satisfied && candidate.fitness != ToolFitness::notFound)
      return candidate;
  return std::nullopt;
}

std::optional<ToolStatus> ToolchainInventory::operator[](ToolId id) const {
  if (const ToolStatus *status = statuses.find(id))
    return *status;
  return std::nullopt;
}

std::vector<ToolStatus> ToolchainInventory::missingRequired() const {
  std::vector<ToolStatus> out;
  for (const auto &[id, status] : statuses.entries())
    if (!status.isSatisfied())
      out.push_back(status);
  return out;
}

// Walks the enum rather than the map, so the order does not depend on how the map was filled. The
// controller installs in this order, and Brevix needs the Dart that comes with Flutter.
std::vector<ToolStatus> ToolchainInventory::installable() const {
  std::vector<ToolStatus> out;
  for (const ToolId id : enumValues<ToolId>()) {
    const ToolStatus *status = statuses.find(id);
    if (status && (status->action == ToolAction::install || status->action == ToolAction::update))
      out.push_back(*status);
  }
  return out;
}

std::vector<ToolStatus> ToolchainInventory::needsManualUpdate() const {
  std::vector<ToolStatus> out;
  for (const auto &[id, status] : statuses.entries())
    if (status.action == ToolAction::manual)
      out.push_back(status);
  return out;
}

// missingRequired has no part in this: an unsatisfied tool whose action is none does not ask for a
// set-up.
bool ToolchainInventory::needsSetup() const {
  return legacyInstallFound || !installable().empty() || !needsManualUpdate().empty();
}

bool ToolchainInventory::flutterShimMissing() const { return !flutterWrappers.empty() && !flutterOnPath; }

bool ToolchainInventory::flutterFound() const {
  const ToolStatus *flutter = statuses.find(ToolId::flutter);
  return flutter && std::any_of(flutter->candidates.begin(), flutter->candidates.end(),
                                [](const ToolCandidate &c) { return c.fitness != ToolFitness::notFound; });
}

std::optional<ToolCandidate> Toolchain::resolvedTool(ToolId id) const {
  const ToolStatus *status = _inventory.statuses.find(id);
  return status ? status->resolved() : std::nullopt;
}

std::optional<QString> Toolchain::flutterExecutable() const {
  const auto flutter = resolvedTool(ToolId::flutter);
  return flutter ? flutter->executable : std::nullopt;
}

std::optional<QString> Toolchain::flutterRoot() const {
  const auto flutter = resolvedTool(ToolId::flutter);
  return flutter ? flutter->detail(QStringLiteral("flutterRoot")) : std::nullopt;
}

std::optional<QString> Toolchain::dartExecutable() const {
  const auto flutter = resolvedTool(ToolId::flutter);
  return flutter ? flutter->detail(QStringLiteral("dartExecutable")) : std::nullopt;
}

std::optional<QString> Toolchain::brevixExecutable() const {
  const auto cli = resolvedTool(ToolId::brevixCli);
  return cli ? cli->executable : std::nullopt;
}

QStringList Toolchain::binPathPrefix() const {
  QStringList out;
  for (const auto &executable : {flutterExecutable(), brevixExecutable()}) {
    if (!executable)
      continue;
    // Two executables in one folder give one entry.
    const QString folder = host().path().dirname(*executable);
    if (!out.contains(folder))
      out << folder;
  }
  return out;
}

Environment Toolchain::processEnvironment() const {
  return processEnvironment(Environment::system(host().isWindows()));
}

Environment Toolchain::processEnvironment(const Environment &inherited) const {
  const HostPlatform &h = host();
  Environment env = h.copyEnvironment(inherited);
  const QString separator = h.pathListSeparator();
  const auto flutter = resolvedTool(ToolId::flutter);
  const auto launcherPath = flutter ? flutter->launcherPath() : std::nullopt;

  // The order decides which program wins: the toolchain's folders, then the launcher's, then the
  // inherited PATH.
  QStringList candidates = binPathPrefix();
  if (launcherPath)
    candidates += launcherPath->split(separator);
  candidates += env.value(QStringLiteral("PATH")).split(separator);
  QStringList kept;
  for (const QString &entry : candidates) {
    // A PATH such as "/a::/b" yields an empty entry, which POSIX systems read as the current
    // folder.
    if (entry.isEmpty())
      continue;
    // The first occurrence stays and later ones go: "/f/bin" before an inherited "/usr/bin:/f/bin"
    // becomes "/f/bin:/usr/bin". pathEquals applies the host's own rule for equal paths.
    if (std::none_of(kept.begin(), kept.end(), [&](const QString &k) { return h.pathEquals(k, entry); }))
      kept << entry;
  }
  env.set(QStringLiteral("PATH"), kept.join(separator));

  // A version manager's launcher picks its own SDK: its variables stay as
  // inherited.
  if (const auto root = flutterRoot(); root && !launcherPath) {
    env.set(QStringLiteral("FLUTTER_ROOT"), *root);
    const QString dartSdk = h.path().join({*root, "bin", "cache", "dart-sdk"});
    // Flutter fills bin/cache on its first run, so the folder may not exist yet; DART_SDK then
    // stays as inherited.
    if (QFileInfo(dartSdk).isDir())
      env.set(QStringLiteral("DART_SDK"), dartSdk);
  }
  env.set(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
  env.set(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
  // Foreground 0 on background 15: programs that read this variable take the terminal for a light
  // one.
  env.set(QStringLiteral("COLORFGBG"), QStringLiteral("0;15"));
  return env;
}

std::optional<QString> Toolchain::unavailableReason(ToolId id) const {
  const QString name = displayName(id);
  const ToolStatus *status = _inventory.statuses.find(id);
  if (!status)
    return name + QStringLiteral(" is not configured.");
  if (status->isSatisfied())
    return std::nullopt;
  const QString hint = QStringLiteral("Open Settings → Tools to install it.");
  const auto rejected = status->bestRejected();
  // The full stop is added here, which is why a reason must come without one: "too old" becomes
  // "Flutter: too old. Open Settings…".
  if (rejected && rejected->reason && !rejected->reason->isEmpty())
    return name + QStringLiteral(": ") + *rejected->reason + QStringLiteral(". ") + hint;
  return name + QStringLiteral(" is not installed. ") + hint;
}

} // namespace tarnwick
