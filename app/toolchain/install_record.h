#pragma once

#include "core/host/errors.h"
#include "core/host/host_platform.h"
#include "app/toolchain/tool_version.h"
#include "app/util/ordered_json.h"
#include "core/util/ordered_map.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace tarnwick {

// An instant to the microsecond.
using InstallTime = std::chrono::sys_time<std::chrono::microseconds>;

// A recorded entry field of the wrong JSON type.
class InstallRecordFormatError : public AppException {
public:
  using AppException::AppException;
};

// The `file` of a PATH entry added to the Windows per-user Path value.
inline const QString kUserPathRegistryMarker = QStringLiteral("HKCU\\Environment\\Path");

// One PATH entry the studio added: a line appended to a shell profile, or
// (with the registry marker as file) a folder appended to the user Path.
struct RecordedPathLine {
  QString file;
  QString line;

  OrderedJsonObject toJson() const;
  bool operator==(const RecordedPathLine &) const = default;
};

// One tool the studio installed or switched on.
struct RecordedInstall {
  ToolId id;
  // The SDK or Git root, or the CLI launcher file; none for settings.
  std::optional<QString> path;
  std::optional<QString> version;
  InstallTime installedAt;
  std::vector<RecordedPathLine> pathLines; // in the order added, no duplicates

  // Replaces what is given; a copy can never clear the version.
  RecordedInstall copyWith(std::optional<QString> newVersion = std::nullopt,
                           std::optional<std::vector<RecordedPathLine>> newPathLines = std::nullopt) const;
  OrderedJsonObject toJson() const;
  // None for a value that is not an object; throws InstallRecordFormatError
  // for a path, version or installedAt that is not text.
  static std::optional<RecordedInstall> fromJson(ToolId id, const OrderedJsonValue &value);
  bool operator==(const RecordedInstall &) const = default;
};

// What the studio installed, in the order recorded; the file
// `<home>/.brevix/tarnwick_installs.json`.
class InstallRecord {
public:
  using Tools = OrderedMap<ToolId, RecordedInstall>;

  static const InstallRecord &empty();

  // The record in `file`; the empty record for a missing, unreadable or
  // malformed file (which is left as it is). Never fails.
  static QCoro::Task<InstallRecord> load(QString file);
  // The tolerant reader: malformed text gives the empty record; throws
  // InstallRecordFormatError for an entry field of the wrong type.
  static InstallRecord decode(const QByteArray &text);
  QByteArray encode() const;
  // Replaces `file` atomically (a flushed "<file>.tmp" renamed over it); the
  // empty record deletes it. Throws AppException, leaving the old file and
  // no temporary file behind. Finishes before it first returns.
  QCoro::Task<> save(QString file) const;

  const Tools &tools() const { return _tools; }
  bool isEmpty() const { return _tools.empty(); }
  std::optional<RecordedInstall> operator[](ToolId id) const;
  // Replaces a recorded tool in its place; a new one goes last.
  InstallRecord withTool(RecordedInstall install) const;
  InstallRecord without(ToolId id) const;

  // True when the tool is recorded and no path is asked about, or its
  // recorded path equals `path` under the host's rules. An entry of Flutter,
  // Git or the CLI without a path owns nothing (a hand-edited record must not
  // claim a user's own SDK); one of a setting without a path owns any.
  bool owns(ToolId id, const std::optional<QString> &path = std::nullopt,
            const HostPlatform &host = currentHost()) const;

  bool operator==(const InstallRecord &) const = default;

private:
  Tools _tools;
};

} // namespace tarnwick
