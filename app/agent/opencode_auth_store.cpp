/*
 * Finds the agent's credential file under the home directory and reduces it to a sorted list of
 * its top-level keys; a failure on the way gives an empty list, not an error.
 */
#include "app/agent/opencode_auth_store.h"

#include "app/util/ordered_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tarnwick {

std::optional<QString> OpenCodeAuthStore::defaultPath() {
  QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty())
    home = qEnvironmentVariable("USERPROFILE");
  if (home.isEmpty())
    return std::nullopt;
  return QDir(home).filePath(QStringLiteral(".local/share/opencode/auth.json"));
}

QStringList OpenCodeAuthStore::connectedProviderIds() const {
  if (!_path)
    return {};
  const QFileInfo info(*_path);
  // A fifo or device could block or stream without end.
  if (!info.isFile() || info.size() > kMaxFileBytes)
    return {};
  QFile file(*_path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  // One byte more than the limit is asked for, so a file that grew after the size check shows as
  // oversized and is not parsed.
  QByteArray bytes = file.read(kMaxFileBytes + 1);
  QStringList ids;
  if (bytes.size() <= kMaxFileBytes) {
    if (const auto value = parseOrderedJson(bytes)) {
      if (const auto *object = value->as<OrderedJsonObject>()) {
        for (const auto &entry : object->entries())
          ids.append(entry.first);
      }
    }
  }
  // The credentials leave memory with the keys taken.
  std::fill(bytes.begin(), bytes.end(), '\0');
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbouring repeats, so the sort has to come first.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

} // namespace tarnwick
