/*
 * Loads and saves the set of editors a project is set up for. Loading prefers the project's
 * settings file; when that gives no usable JSON object, the set is inferred from configuration
 * files found under the root. Saving writes the file that the next load will prefer, so inference
 * ends for that project once a save succeeds.
 */
#include "app/session/project_settings.h"

#include "app/process/project_file.h"
#include "app/util/ordered_json.h"
#include "core/host/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace tarnwick {

namespace {

// Files a tool's own set-up leaves in a project. OpenCode's "opencode.json"
// is too common to tell anything, so only the settings file names it.
const std::pair<IdeIntegration, const char *> kConfigurationFiles[] = {
    {IdeIntegration::antigravity, ".agents/plugins/brevix-local/mcp_config.json"},
    {IdeIntegration::claude, ".mcp.json"},
    {IdeIntegration::codex, ".codex/config.toml"},
    {IdeIntegration::cursor, ".cursor/mcp.json"},
    {IdeIntegration::vscode, ".vscode/mcp.json"},
};

// None means "no settings here" and lets the caller infer: the file is absent, refused, not JSON
// or not an object. An object without an "editors" array still counts as settings, with an empty
// set. Elements that are not strings or match no known id are skipped, so one unknown editor does
// not discard the others.
std::optional<ProjectSettings> readSettingsFile(const QString &path) {
  std::optional<QByteArray> bytes;
  try {
    bytes = readProjectFile(path);
  } catch (const ProjectFileException &) {
    return std::nullopt; // a refused file holds no settings
  }
  if (!bytes)
    return std::nullopt;
  const std::optional<OrderedJsonValue> json = parseOrderedJson(*bytes);
  const OrderedJsonObject *object = json ? json->as<OrderedJsonObject>() : nullptr;
  if (!object)
    return std::nullopt;
  ProjectSettings settings;
  const OrderedJsonValue *editors = object->find(QStringLiteral("editors"));
  if (const OrderedJsonArray *list = editors ? editors->as<OrderedJsonArray>() : nullptr)
    for (const OrderedJsonValue &element : *list)
      if (const QString *text = element.as<QString>())
        for (const IdeIntegration ide : enumValues<IdeIntegration>())
          if (id(ide) == *text)
            settings.editors.insert(ide);
  return settings;
}

} // namespace

QString ProjectSettings::fileIn(const QString &root) { return root + QStringLiteral("/.tarnwick/settings.json"); }

ProjectSettings ProjectSettings::load(const QString &root) {
  // A stored empty set is returned as it is; a project whose editors were all deselected does not
  // get them back from leftover configuration files.
  if (std::optional<ProjectSettings> stored = readSettingsFile(fileIn(root)))
    return *stored;
  ProjectSettings inferred;
  for (const auto &[ide, file] : kConfigurationFiles)
    if (QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(file)))
      inferred.editors.insert(ide);
  return inferred;
}

void ProjectSettings::save(const QString &root) const {
  const QString path = fileIn(root);
  const QString folder = QFileInfo(path).path();
  // mkpath() also succeeds when the folder already exists, so repeated saves pass here.
  if (!QDir().mkpath(folder))
    throw FileSystemException(QStringLiteral("Cannot create the folder %1.").arg(folder), folder);
  OrderedJsonArray ids;
  for (const IdeIntegration ide : configuredIdes(editors))
    ids.emplace_back(id(ide));
  OrderedJsonObject object;
  object.set(QStringLiteral("version"), 1);
  object.set(QStringLiteral("editors"), std::move(ids));
  QFile file(path);
  const QByteArray text = toIndentedJson(object) + '\n';
  // write() may only fill QFile's buffer, so its byte count alone does not prove success; flush()
  // brings a failed disk write to light while it can still be thrown.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush())
    throw FileSystemException(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()), path);
}

} // namespace tarnwick
