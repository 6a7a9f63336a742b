/*
 * Parses and compares tool versions, version ranges and the tool manifest built from them.
 * ToolManifest::tryParse reads the JSON text and hands each object among its tools to
 * ToolSpec::tryParse, which reads the range and the avoided versions through VersionRange and
 * ToolVersion. Malformed text ends in an empty optional, a manifest text field of the wrong JSON
 * type throws, and loadBaked turns an empty result into an exception. Ordering, equality, range
 * checks and hashing of versions all rest on numericIdentifier, so a change there shifts them
 * together.
 */
#include "app/toolchain/tool_version.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace tarnwick {

namespace {

struct ToolFacts {
  const char *manifestId;
  const char *displayName;
  std::vector<HostOs> requiredOn;
};

// The row is found by the enum's value, so the rows must stand in the declaration order of ToolId:
// flutter is the fifth name there and the fifth row here. A new tool needs its row at the same
// place, or the lookup returns another tool's facts or reads past the end.
const ToolFacts &facts(ToolId id) {
  static const ToolFacts table[] = {
      {"command_line_tools", "Apple's command line tools", {HostOs::macos}},
      {"developer_mode", "Developer Mode", {HostOs::windows}},
      {"git", "Git for Windows", {HostOs::windows}},
      {"system_packages", "System packages", {HostOs::linux}},
      {"flutter", "Flutter", {HostOs::macos, HostOs::windows, HostOs::linux}},
      {"brevix_cli", "Brevix", {HostOs::macos, HostOs::windows, HostOs::linux}},
  };
  return table[static_cast<std::size_t>(id)];
}

} // namespace

QString manifestId(ToolId id) { return QString::fromLatin1(facts(id).manifestId); }
QString displayName(ToolId id) { return QString::fromUtf8(facts(id).displayName); }
std::vector<HostOs> requiredOnSystems(ToolId id) { return facts(id).requiredOn; }

std::optional<ToolId> toolIdFromManifestId(const QString &text) {
  for (const ToolId id : enumValues<ToolId>())
    if (manifestId(id) == text)
      return id;
  return std::nullopt;
}

std::vector<ToolId> toolsRequiredOn(const HostPlatform &host) {
  std::vector<ToolId> out;
  for (const ToolId id : enumValues<ToolId>()) {
    const auto systems = requiredOnSystems(id);
    if (std::find(systems.begin(), systems.end(), host.os()) != systems.end())
      out.push_back(id);
  }
  return out;
}

// ---- versions

namespace {

// A pre-release identifier that reads as a (possibly signed) 64-bit integer.
std::optional<std::int64_t> numericIdentifier(const QString &identifier) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
  if (!pattern.match(identifier).hasMatch())
    return std::nullopt;
  // Digits that match the pattern but do not fit 64 bits give none, so such an identifier is
  // compared and hashed as text.
  bool ok = false;
  const qlonglong value = identifier.toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// 0: a pre-release, 1: a release, 2: a numeric suffix (a revision).
int preClass(const QStringList &pre) {
  if (pre.isEmpty())
    return 1;
  // One textual identifier makes the whole suffix a pre-release: "beta.1" is 0, while "1" and
  // "1.2" are 2.
  for (const QString &identifier : pre)
    if (!numericIdentifier(identifier))
      return 0;
  return 2;
}

// Needs only operator<. The 0 for equal values is what lets compareTo test each result in an if
// and go on.
template <typename T> int compareValues(const T &a, const T &b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

std::optional<ToolVersion> ToolVersion::tryParse(const std::optional<QString> &text) {
  if (!text)
    return std::nullopt;
  // Only the major number is required: "3" parses as 3.0.0 and "v3.24" as 3.24.0. The pattern is
  // anchored, so a version inside a longer sentence is refused. The build part after "+" is
  // matched but not kept, so "1.2.3+4" equals "1.2.3".
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
      R"(v?(\d+)(?:\.(\d+))?(?:\.(\d+))?(?:-([0-9A-Za-z.-]+))?(?:\+([0-9A-Za-z.-]+))?)")));
  const auto match = pattern.match(text->trimmed());
  if (!match.hasMatch())
    return std::nullopt;
  std::int64_t numbers[3] = {0, 0, 0};
  for (int group = 1; group <= 3; ++group) {
    const QStringView digits = match.capturedView(group);
    // A group that took no part in the match is empty, and its number stays 0.
    if (digits.isEmpty())
      continue;
    bool ok = false;
    numbers[group - 1] = digits.toLongLong(&ok);
    if (!ok)
      return std::nullopt;
  }
  QStringList pre;
  if (match.hasCaptured(4))
    pre = match.captured(4).split(QLatin1Char('.'));
  return ToolVersion(numbers[0], numbers[1], numbers[2], pre);
}

// Goes from the most to the least significant part and returns at the first difference: the three
// numbers, the class of the suffix, its identifiers, then their count. For 1.0.0-beta.2 against
// 1.0.0-beta.10 the numbers, class and "beta" tie, and 2 < 10 gives -1, where text order would
// give the reverse.
int ToolVersion::compareTo(const ToolVersion &other) const {
  if (const int c = compareValues(_major, other._major))
    return c;
  if (const int c = compareValues(_minor, other._minor))
    return c;
  if (const int c = compareValues(_patch, other._patch))
    return c;
  // Must come before the identifiers, since a release has none to compare: classes 0, 1 and 2 give
  // 1.0.0-beta < 1.0.0 < 1.0.0-1.
  if (const int c = compareValues(preClass(_pre), preClass(other._pre)))
    return c;
  const qsizetype common = std::min(_pre.size(), other._pre.size());
  for (qsizetype i = 0; i < common; ++i) {
    const auto a = numericIdentifier(_pre[i]);
    const auto b = numericIdentifier(other._pre[i]);
    int c = 0;
    // Two numbers compare by value, and a number sorts before a text: beta.1 comes before beta.x.
    if (a && b)
      c = compareValues(*a, *b);
    else if (a || b)
      c = a ? -1 : 1;
    else
      c = compareValues(_pre[i].compare(other._pre[i]), 0);
    if (c)
      return c;
  }
  // With all shared identifiers equal, the longer suffix is the greater: beta comes before beta.1.
  return compareValues(_pre.size(), other._pre.size());
}

QString ToolVersion::toString() const {
  QString out = QStringLiteral("%1.%2.%3").arg(_major).arg(_minor).arg(_patch);
  if (!_pre.isEmpty())
    out += QLatin1Char('-') + _pre.join(QLatin1Char('.'));
  return out;
}

// Chooses between number and text by the same test as compareTo, so versions that compare equal
// hash alike. The avoid set of ToolSpec would miss versions otherwise. Whatever compareTo ignores
// must stay out of the hash too.
size_t qHash(const ToolVersion &version, size_t seed) noexcept {
  seed = qHashMulti(seed, qint64(version.major()), qint64(version.minor()), qint64(version.patch()));
  for (const QString &identifier : version.pre()) {
    if (const auto number = numericIdentifier(identifier))
      seed = qHashMulti(seed, qint64(*number));
    else
      seed = qHashMulti(seed, identifier);
  }
  return seed;
}

// ---- ranges

namespace detail {

// Pre-releases follow the plain order: "<4.0.0" allows 4.0.0-beta, and ">=3.24.0" refuses
// 3.24.0-beta.
bool Constraint::allows(const ToolVersion &v) const {
  const int c = v.compareTo(version);
  switch (op) {
  case Op::gte:
    return c >= 0;
  case Op::gt:
    return c > 0;
  case Op::lte:
    return c <= 0;
  case Op::lt:
    return c < 0;
  case Op::eq:
    return c == 0;
  }
  return false;
}

QString Constraint::toString() const {
  // Indexed by the value of Op, so the symbols must keep the order of that enum.
  static const char *const symbols[] = {">=", ">", "<=", "<", ""};
  return QString::fromLatin1(symbols[static_cast<int>(op)]) + version.toString();
}

} // namespace detail

std::optional<VersionRange> VersionRange::tryParse(const QString &text) {
  const QString source = text.trimmed();
  // No constraints means that every version passes, as all_of is true for an empty list. An empty
  // text is kept as "*" so that the source still reads as a range.
  if (source.isEmpty() || source == QLatin1String("*") || source == QLatin1String("any"))
    return VersionRange({}, source.isEmpty() ? QStringLiteral("*") : source);

  static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
  // The first match wins, so the two-character prefixes stand before their one-character
  // beginnings. With ">" first, ">=1.0.0" would leave "=1.0.0", which is not a version.
  static const std::pair<QLatin1String, detail::Op> prefixes[] = {
      {QLatin1String(">="), detail::Op::gte}, {QLatin1String("<="), detail::Op::lte},
      {QLatin1String(">"), detail::Op::gt},   {QLatin1String("<"), detail::Op::lt},
      {QLatin1String("=="), detail::Op::eq},  {QLatin1String("="), detail::Op::eq},
  };
  std::vector<detail::Constraint> constraints;
  // An operator must touch its version: ">= 3.0.0" splits into two tokens, and the empty rest
  // after ">=" fails the whole range.
  for (const QString &token : source.split(separators, Qt::SkipEmptyParts)) {
    detail::Op op = detail::Op::eq;
    QStringView rest = token;
    for (const auto &[prefix, prefixOp] : prefixes) {
      if (token.startsWith(prefix)) {
        op = prefixOp;
        rest = rest.mid(prefix.size());
        break;
      }
    }
    const auto version = ToolVersion::tryParse(rest.toString());
    if (!version)
      return std::nullopt;
    constraints.push_back({op, *version});
  }
  // A text of commas alone is not empty but holds no token. It is refused here, since an empty
  // list would allow every version.
  if (constraints.empty())
    return std::nullopt;
  return VersionRange(std::move(constraints), source);
}

bool VersionRange::allows(const std::optional<ToolVersion> &version) const {
  // An unknown version is refused even by a range without constraints.
  if (!version)
    return false;
  return std::all_of(_constraints.begin(), _constraints.end(),
                     [&](const detail::Constraint &c) { return c.allows(*version); });
}

// ---- manifest

namespace {

// A text field of a manifest entry: none when absent or null, a format
// error for any other type.
std::optional<QString> textField(const QJsonObject &entry, const QString &key) {
  const QJsonValue value = entry.value(key);
  if (value.isUndefined() || value.isNull())
    return std::nullopt;
  if (!value.isString())
    throw ManifestFormatError(QStringLiteral("Manifest entry field \"%1\" is not a text").arg(key));
  return value.toString();
}

} // namespace

std::optional<ToolSpec> ToolSpec::tryParse(const QJsonObject &entry, const HostPlatform &host) {
  const auto idText = textField(entry, QStringLiteral("id"));
  const auto id = idText ? toolIdFromManifestId(*idText) : std::nullopt;
  // Returns before the other fields are read, so an entry with an unknown id cannot throw over a
  // wrong type in them.
  if (!id)
    return std::nullopt;
  const auto accepts = VersionRange::tryParse(textField(entry, QStringLiteral("accepts")).value_or(QStringLiteral("*")));
  if (!accepts)
    return std::nullopt;

  // The lists of all systems are checked, but only the host's versions are kept. On Linux, an
  // unreadable version under "windows" still makes the entry invalid.
  QSet<ToolVersion> avoid;
  const QJsonValue avoidValue = entry.value(QStringLiteral("avoid"));
  if (!avoidValue.isUndefined() && !avoidValue.isNull()) {
    if (!avoidValue.isObject())
      return std::nullopt;
    const QJsonObject bySystem = avoidValue.toObject();
    const QString hostName = hostOsName(host.os());
    for (auto it = bySystem.begin(); it != bySystem.end(); ++it) {
      if (!it.value().isArray())
        return std::nullopt;
      for (const QJsonValue &element : it.value().toArray()) {
        const auto version = element.isString() ? ToolVersion::tryParse(element.toString()) : std::nullopt;
        if (!version)
          return std::nullopt;
        if (it.key() == hostName)
          avoid.insert(*version);
      }
    }
  }

  const QString name = textField(entry, QStringLiteral("displayName")).value_or(tarnwick::displayName(*id));
  textField(entry, QStringLiteral("description")); // checked, not kept
  return ToolSpec{*id, name, *accepts, avoid};
}

std::optional<ToolManifest> ToolManifest::tryParse(const QString &text, const HostPlatform &host) {
  const std::vector<ToolId> required = toolsRequiredOn(host);
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return std::nullopt;
  const QJsonObject root = document.object();
  const QJsonValue schema = root.value(QStringLiteral("schemaVersion"));
  // The number 2 alone is accepted; a text "2" is not.
  if (!schema.isDouble() || schema.toDouble() != 2)
    return std::nullopt;

  Specs specs;
  const QJsonValue tools = root.value(QStringLiteral("tools"));
  if (tools.isArray()) {
    for (const QJsonValue &element : tools.toArray()) {
      if (!element.isObject())
        continue;
      auto spec = ToolSpec::tryParse(element.toObject(), host);
      // An invalid entry is skipped and does not end the parse. If its tool is required here and
      // no other entry supplies it, the check after the loop refuses the manifest.
      if (!spec || std::find(required.begin(), required.end(), spec->id) == required.end())
        continue;
      specs.put(spec->id, std::move(*spec));
    }
  }
  for (const ToolId id : required)
    if (!specs.contains(id))
      return std::nullopt;
  return ToolManifest(std::move(specs));
}

// An unreadable file and an invalid manifest both throw. ToolchainController::create does not
// catch this, so without a manifest no controller comes into being.
QCoro::Task<ToolManifest> ToolManifest::loadBaked(QString assetRoot, HostPlatform host) {
  const QString key = QStringLiteral("assets/toolchain_manifest.json");
  QFile file(QDir(assetRoot).filePath(key));
  if (!file.open(QIODevice::ReadOnly))
    throw AppException(QStringLiteral("Could not read %1: %2").arg(key, file.errorString()));
  const auto manifest = tryParse(QString::fromUtf8(file.readAll()), host);
  if (!manifest)
    throw AppException(QStringLiteral("Bundled assets/toolchain_manifest.json is not a valid manifest"));
  co_return *manifest;
}

std::optional<ToolSpec> ToolManifest::operator[](ToolId id) const {
  if (const ToolSpec *spec = _specs.find(id))
    return *spec;
  return std::nullopt;
}

} // namespace tarnwick
