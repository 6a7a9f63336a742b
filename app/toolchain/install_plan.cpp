/*
 * Works out which version of each tool to install and, where an archive is downloaded, its URL,
 * digest and size. planFor chooses the fetch function for a tool; that function builds a service
 * URL, gets the body through lookUp under a time limit and hands it to a pick function. The pick
 * functions do no network work: they read the JSON and return none when nothing fits, which the
 * fetch functions turn into a PlanException with a message for the user. An archive size is
 * optional throughout, so a missing one does not stop a plan.
 */
#include "app/toolchain/install_plan.h"

#include "core/async/async.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>

#include <cmath>

namespace tarnwick {

using namespace std::chrono_literals;

// Sizes come from servers, so a negative or too large one becomes unknown here instead of
// distorting a sum. Zero and kMaxKnownSize itself still pass.
std::optional<std::int64_t> knownSize(std::optional<std::int64_t> size) {
  if (!size || *size < 0 || *size > kMaxKnownSize)
    return std::nullopt;
  return size;
}

std::optional<std::int64_t> announcedLength(const HttpResponse &response) {
  const auto header = response.header(QByteArrayLiteral("content-length"));
  if (!header)
    return std::nullopt;
  bool ok = false;
  // toLongLong clears ok for text that is not wholly a number and for one that overflows 64 bits,
  // so "12abc" reads as unknown, not as 12.
  const qlonglong value = header->trimmed().toLongLong(&ok);
  return ok ? knownSize(value) : std::nullopt;
}

FlutterRelease FlutterRelease::withDownloadBytes(std::optional<std::int64_t> bytes) const {
  FlutterRelease copy = *this;
  // An out-of-range value clears the size of the copy; the size this release had before is not
  // kept as a fallback.
  copy.size = knownSize(bytes);
  return copy;
}

InstallPlan::InstallPlan(std::vector<PlannedTool> tools) {
  for (PlannedTool &tool : tools)
    _tools.put(tool.id, std::move(tool));
}

// An empty list is covered by every plan, even an empty one.
bool InstallPlan::covers(const std::vector<ToolId> &ids) const {
  return std::all_of(ids.begin(), ids.end(), [this](ToolId id) { return _tools.contains(id); });
}

// An unknown size counts as 0, so the sum is a lower bound: a Flutter archive of 1000 bytes with a
// Git installer of unknown size gives 1000. Tools that carry neither release add nothing.
std::int64_t InstallPlan::downloadBytes() const {
  std::int64_t sum = 0;
  for (const auto &[id, tool] : _tools.entries()) {
    if (tool.flutter)
      sum += knownSize(tool.flutter->size).value_or(0);
    else if (tool.git)
      sum += knownSize(tool.git->size).value_or(0);
  }
  return sum;
}

// Hands out a copy, so changing the result does not change the plan.
std::optional<PlannedTool> InstallPlan::operator[](ToolId id) const {
  if (const PlannedTool *tool = _tools.find(id))
    return *tool;
  return std::nullopt;
}

namespace {

std::optional<QJsonObject> jsonObject(const QByteArray &body) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return std::nullopt;
  return document.object();
}

// Absent or null reads as none; any other type than text is a format error.
std::optional<QString> optionalText(const QJsonObject &object, const QString &key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull())
    return std::nullopt;
  if (!value.isString())
    throw FormatException(QStringLiteral("The member \"%1\" is not text.").arg(key));
  return value.toString();
}

// The anchored pattern must match the whole text, so 64 hex digits with anything before or after
// them fail. Both letter cases pass; the pick functions store the digest in lower case.
bool isSha256(const QString &text) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{64}")));
  return pattern.match(text).hasMatch();
}

// Stable means that no pre-release identifier contains anything but digits. An empty list passes,
// and so does a list with just "1"; "beta" followed by "1" fails because of "beta".
bool isStable(const ToolVersion &version) {
  static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
  return std::all_of(version.pre().begin(), version.pre().end(),
                     [](const QString &identifier) { return digits.match(identifier).hasMatch(); });
}

// An integer JSON number, else none.
std::optional<std::int64_t> integerValue(const QJsonValue &value) {
  if (!value.isDouble())
    return std::nullopt;
  const double number = value.toDouble();
  // A double holds every integer up to 2^53, about 9.007e15, exactly. The limit of 9.0e15 stays
  // below that, so the cast can neither round nor overflow; 1.5 is refused because trunc changes
  // it.
  if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
    return std::nullopt;
  return std::int64_t(number);
}

// Trailing slashes of the base go first, so that the join has just one: "/mirror/" and "/api/x"
// give "/mirror/api/x". The path must therefore start with a slash itself.
QUrl under(const QUrl &base, const QString &path) {
  QUrl url = base;
  QString basePath = url.path();
  while (basePath.endsWith(QLatin1Char('/')))
    basePath.chop(1);
  url.setPath(basePath + path);
  return url;
}

struct Fetched {
  int status = 0;
  QByteArray body;
};

// The client is held by reference and must outlive the task, while the request is moved into the
// coroutine. A body is read only for status 200; any other response is cancelled and leaves the
// body empty, so callers check the status first.
QCoro::Task<Fetched> getBody(HttpClient &client, HttpRequest request) {
  const std::unique_ptr<HttpResponse> response = co_await client.send(std::move(request));
  Fetched fetched;
  fetched.status = response->statusCode();
  if (fetched.status == 200)
    fetched.body = co_await response->readAll();
  else
    response->cancel();
  co_return fetched;
}

// The body of a 200 answer; none for an error, a time-out or another status.
QCoro::Task<std::optional<QByteArray>> lookUp(HttpClient &client, QUrl url, QByteArray accept,
                                              std::chrono::milliseconds limit) {
  HttpRequest request(QByteArrayLiteral("GET"), std::move(url));
  if (!accept.isEmpty())
    request.setHeader(QByteArrayLiteral("Accept"), accept);
  // Also bounds each wait of a look-up left running after its limit.
  request.timeout = limit;
  std::optional<Fetched> fetched;
  try {
    QCoro::Task<Fetched> fetching = getBody(client, std::move(request));
    fetched = co_await withTimeout(std::move(fetching), limit);
  } catch (...) {
    // A failed request ends here as none. Callers cannot tell it from a time-out or a 404, which
    // is why their messages speak only of not reaching the service.
    co_return std::nullopt;
  }
  if (!fetched || fetched->status != 200)
    co_return std::nullopt;
  co_return std::move(fetched->body);
}

// The word goes into the sentence "No stable Flutter release for this ...". Linux leaves the
// switch for the general word.
QString computerWord(HostOs os) {
  switch (os) {
  case HostOs::macos:
    return QStringLiteral("Mac");
  case HostOs::windows:
    return QStringLiteral("PC");
  case HostOs::linux:
    break;
  }
  return QStringLiteral("computer");
}

} // namespace

// One pass keeps two candidates, the highest version and the highest stable one, so the order of
// the list does not matter. A stable version wins over a higher pre-release: from 1.4.0 and
// 1.5.0-beta, both allowed, it returns 1.4.0. A pre-release is returned only when no stable
// version qualifies.
std::optional<ToolVersion> pickPubVersion(const QByteArray &body, const VersionRange &range,
                                          const QSet<ToolVersion> &avoid) {
  const auto root = jsonObject(body);
  if (!root || !root->value(QStringLiteral("versions")).isArray())
    return std::nullopt;
  std::optional<ToolVersion> highest;
  std::optional<ToolVersion> highestStable;
  for (const QJsonValue &element : root->value(QStringLiteral("versions")).toArray()) {
    if (!element.isObject())
      continue;
    const QJsonObject entry = element.toObject();
    // Only a JSON true drops the entry; an absent member compares unequal and the version stays a
    // candidate.
    if (entry.value(QStringLiteral("retracted")) == QJsonValue(true))
      continue;
    const auto version = ToolVersion::tryParse(optionalText(entry, QStringLiteral("version")));
    if (!version || !range.allows(version) || avoid.contains(*version))
      continue;
    if (!highest || *highest < *version)
      highest = version;
    if (isStable(*version) && (!highestStable || *highestStable < *version))
      highestStable = version;
  }
  return highestStable ? highestStable : highest;
}

// Returns the highest version among the entries that are on the stable channel, fit the
// architecture and range, and carry a well-formed digest. An entry that falls short is skipped,
// not an error. The size stays unset here; fetchFlutterRelease fills it in afterwards.
std::optional<FlutterRelease> pickFlutterRelease(const QByteArray &body, const VersionRange &range,
                                                 const QString &arch) {
  const auto root = jsonObject(body);
  if (!root || !root->value(QStringLiteral("base_url")).isString() ||
      !root->value(QStringLiteral("releases")).isArray())
    return std::nullopt;
  const QString baseUrl = root->value(QStringLiteral("base_url")).toString();
  std::optional<FlutterRelease> chosen;
  for (const QJsonValue &element : root->value(QStringLiteral("releases")).toArray()) {
    if (!element.isObject())
      continue;
    const QJsonObject entry = element.toObject();
    if (entry.value(QStringLiteral("channel")) != QJsonValue(QStringLiteral("stable")))
      continue;
    const QJsonValue entryArch = entry.value(QStringLiteral("dart_sdk_arch"));
    // An entry that names no architecture counts as x64. A member that is not text reads as an
    // empty string and so matches neither x64 nor arm64.
    if ((entryArch.isUndefined() ? QStringLiteral("x64") : entryArch.toString()) != arch)
      continue;
    const auto version = ToolVersion::tryParse(optionalText(entry, QStringLiteral("version")));
    const QJsonValue archive = entry.value(QStringLiteral("archive"));
    const QJsonValue sha256 = entry.value(QStringLiteral("sha256"));
    if (!version || !archive.isString() || !sha256.isString() || !isSha256(sha256.toString()) ||
        !range.allows(version))
      continue;
    // Written as "not lower" so that the first of two equal versions is kept.
    if (chosen && !(chosen->version < *version))
      continue;
    chosen = FlutterRelease{*version, baseUrl + QLatin1Char('/') + archive.toString(),
                            sha256.toString().toLower(), std::nullopt};
  }
  return chosen;
}

// Reads a single release, so there is no older one to fall back on: a pre-release, an unusable tag
// or no fitting installer gives none.
std::optional<GitRelease> pickGitRelease(const QByteArray &body, const QString &arch) {
  const auto root = jsonObject(body);
  if (!root || root->value(QStringLiteral("prerelease")) == QJsonValue(true))
    return std::nullopt;
  const QJsonValue tag = root->value(QStringLiteral("tag_name"));
  if (!tag.isString())
    return std::nullopt;
  // Anchored at the start only, so whatever follows the three numbers is ignored:
  // "v2.47.1.windows.1" gives 2.47.1.
  static const QRegularExpression tagPattern(QStringLiteral("^v?(\\d+\\.\\d+\\.\\d+)"));
  const auto match = tagPattern.match(tag.toString());
  const auto version = match.hasMatch() ? ToolVersion::tryParse(match.captured(1)) : std::nullopt;
  if (!version || !root->value(QStringLiteral("assets")).isArray())
    return std::nullopt;
  // The name must have both the "Git-" start and this ending. On x64 "Git-2.47.1-64-bit.exe" fits
  // and "Git-2.47.1-arm64.exe" does not.
  const QString suffix = arch == QStringLiteral("arm64") ? QStringLiteral("-arm64.exe") : QStringLiteral("-64-bit.exe");
  for (const QJsonValue &element : root->value(QStringLiteral("assets")).toArray()) {
    if (!element.isObject())
      continue;
    const QJsonObject asset = element.toObject();
    const QJsonValue name = asset.value(QStringLiteral("name"));
    if (!name.isString() || !name.toString().startsWith(QStringLiteral("Git-")) ||
        !name.toString().endsWith(suffix))
      continue;
    const QJsonValue url = asset.value(QStringLiteral("browser_download_url"));
    const QJsonValue digest = asset.value(QStringLiteral("digest"));
    // The first asset with a fitting name decides. Without a URL and a SHA-256 digest the search
    // ends with none, so a GitRelease returned from here has a digest to verify against.
    if (!url.isString() || !digest.isString() || !digest.toString().startsWith(QStringLiteral("sha256:")))
      return std::nullopt;
    // Drops the 7 characters of "sha256:" and leaves the bare hex digits.
    const QString sha256 = digest.toString().mid(7);
    if (!isSha256(sha256))
      return std::nullopt;
    // A missing, fractional or out-of-range size becomes unknown and does not reject the release.
    return GitRelease{*version, url.toString(), sha256.toLower(),
                      knownSize(integerValue(asset.value(QStringLiteral("size"))))};
  }
  return std::nullopt;
}

QUrl brevixVersionsUrl(const ToolchainServices &services) {
  return under(services.packageRegistry, QStringLiteral("/api/packages/brevix_cli"));
}

QUrl flutterReleasesUrlFor(const ToolchainServices &services, HostOs os) {
  return under(services.flutterStorage,
               QStringLiteral("/flutter_infra_release/releases/releases_%1.json").arg(hostOsName(os)));
}

QUrl gitForWindowsReleaseUrl(const ToolchainServices &services) {
  return under(services.codeHostingApi, QStringLiteral("/repos/git-for-windows/git/releases/latest"));
}

// The services, range and avoid set are taken by value, so they live as long as the suspended
// coroutine; the client is a reference and the caller must keep it alive. A body that arrives but
// cannot be parsed is reported as no matching release, not as an unreachable service.
QCoro::Task<ToolVersion> fetchBrevixVersion(HttpClient &client, ToolchainServices services, VersionRange range,
                                            QSet<ToolVersion> avoid) {
  QCoro::Task<std::optional<QByteArray>> asking =
      lookUp(client, brevixVersionsUrl(services), QByteArrayLiteral("application/vnd.pub.v2+json"), 20s);
  const auto body = co_await std::move(asking);
  if (!body)
    throw PlanException(QStringLiteral("Could not reach %1 to look up the latest Brevix.")
                            .arg(services.packageRegistryHost));
  if (auto version = pickPubVersion(*body, range, avoid))
    co_return *version;
  throw PlanException(QStringLiteral("No Brevix release matches %1.").arg(range.toString()));
}

QCoro::Task<FlutterRelease> fetchFlutterRelease(HttpClient &client, ToolchainServices services,
                                                VersionRange range, QString arch, HostOs os) {
  QCoro::Task<std::optional<QByteArray>> asking = lookUp(client, flutterReleasesUrlFor(services, os), QByteArray(), 20s);
  const auto body = co_await std::move(asking);
  if (!body)
    throw PlanException(QStringLiteral("Could not reach %1 to look up the latest Flutter release.")
                            .arg(services.flutterWebDomain));
  const auto release = pickFlutterRelease(*body, range, arch);
  if (!release)
    throw PlanException(QStringLiteral("No stable Flutter release for this %1 matches %2.")
                            .arg(computerWord(os), range.toString()));
  // Asks the archive's server for the size with a HEAD request. contentLength reports failure as
  // none, so a server that does not answer costs up to the time limit but still yields the
  // release.
  QCoro::Task<std::optional<std::int64_t>> sizing = contentLength(client, QUrl(release->url));
  const auto size = co_await std::move(sizing);
  co_return release->withDownloadBytes(size);
}

// Takes no version range: the service is asked for its latest release, and that one either has a
// fitting installer or the plan fails.
QCoro::Task<GitRelease> fetchGitRelease(HttpClient &client, ToolchainServices services, QString arch) {
  QCoro::Task<std::optional<QByteArray>> asking =
      lookUp(client, gitForWindowsReleaseUrl(services), QByteArrayLiteral("application/vnd.github+json"), 20s);
  const auto body = co_await std::move(asking);
  if (!body)
    throw PlanException(QStringLiteral("Could not reach GitHub to look up the latest Git for Windows."));
  if (auto release = pickGitRelease(*body, arch))
    co_return *release;
  throw PlanException(QStringLiteral("The latest Git for Windows release has no installer for this PC."));
}

namespace {

QCoro::Task<std::optional<std::int64_t>> headLength(HttpClient &client, HttpRequest request) {
  const std::unique_ptr<HttpResponse> response = co_await client.send(std::move(request));
  // Only the head is of interest, so the response is cancelled at once. The status and headers are
  // read after that, so HttpResponse has to keep them past cancel().
  response->cancel();
  if (response->statusCode() != 200)
    co_return std::nullopt;
  co_return announcedLength(*response);
}

} // namespace

// Every failure, be it an exception, a status other than 200 or an unusable header, ends as none,
// so callers need no error handling of their own for the size.
QCoro::Task<std::optional<std::int64_t>> contentLength(HttpClient &client, QUrl url) {
  HttpRequest request(QByteArrayLiteral("HEAD"), std::move(url));
  request.timeout = 10s;
  try {
    QCoro::Task<std::optional<std::int64_t>> asking = headLength(client, std::move(request));
    const auto answer = co_await withTimeout(std::move(asking), 10s);
    if (!answer)
      co_return std::nullopt;
    co_return *answer;
  } catch (...) {
    co_return std::nullopt;
  }
}

// Plans one tool. Errors from the fetch functions pass through to the caller, so a returned
// PlannedTool always comes from a look-up that succeeded or from a tool that needs none.
QCoro::Task<PlannedTool> planFor(HttpClient &client, ToolchainServices services, ToolStatus status, HostOs os) {
  const ToolId id = status.spec.id;
  switch (id) {
  // These three need no look-up: the plan holds just the id, with neither version nor archive.
  case ToolId::commandLineTools:
  case ToolId::developerMode:
  case ToolId::systemPackages:
    co_return PlannedTool{id, std::nullopt, std::nullopt, std::nullopt};
  case ToolId::git: {
    QCoro::Task<GitRelease> fetching = fetchGitRelease(client, services, currentArch());
    const GitRelease release = co_await std::move(fetching);
    co_return PlannedTool{id, release.version, std::nullopt, release};
  }
  case ToolId::flutter: {
    QCoro::Task<FlutterRelease> fetching =
        fetchFlutterRelease(client, services, status.spec.accepts, currentArch(), os);
    const FlutterRelease release = co_await std::move(fetching);
    // An update still needs the look-up for its target version, but the release is left out, so
    // downloadBytes counts nothing for it.
    if (status.action == ToolAction::update)
      co_return PlannedTool{id, release.version, std::nullopt, std::nullopt};
    co_return PlannedTool{id, release.version, release, std::nullopt};
  }
  case ToolId::brevixCli: {
    QCoro::Task<ToolVersion> fetching = fetchBrevixVersion(client, services, status.spec.accepts, status.spec.avoid);
    const ToolVersion version = co_await std::move(fetching);
    co_return PlannedTool{id, version, std::nullopt, std::nullopt};
  }
  }
  // Every case above returns, so this is reached only for a value that none of them lists.
  throw FormatException(QStringLiteral("Unknown tool."));
}

// Any processor other than arm64 counts as x64. These two words are the ones pickFlutterRelease
// and pickGitRelease compare with, so a new value here needs a matching change there.
QString currentArch() {
  return QSysInfo::currentCpuArchitecture() == QStringLiteral("arm64") ? QStringLiteral("arm64")
                                                                        : QStringLiteral("x64");
}

QString currentPlatformKey() { return QStringLiteral("windows-") + currentArch(); }

} // namespace tarnwick
