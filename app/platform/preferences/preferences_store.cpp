/*
 * Stores preferences as typed values, in memory or in a JSON file handled by QSettings. The typed
 * getters check the kind of the QVariant that value() returns, and all changes except clear() go
 * through store(). The file store registers its own QSettings format, tightens the file's
 * permissions before each write and turns a bad QSettings status into PreferencesError.
 * openPreferences picks the installed opener or else the file store at the default path.
 */
#include "app/platform/preferences/preferences_store.h"

#include "core/host/host_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

namespace tarnwick {

namespace {

bool readJson(QIODevice &device, QSettings::SettingsMap &map) {
  const QByteArray bytes = device.readAll();
  // An empty file is an empty store, not a format error. keepOwnerOnly creates just such a file
  // before QSettings first reads it.
  if (bytes.trimmed().isEmpty())
    return true;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return false;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QJsonValue v = it.value();
    if (v.isString()) {
      map.insert(it.key(), v.toString());
    } else if (v.isBool()) {
      map.insert(it.key(), v.toBool());
    } else if (v.isDouble()) {
      const qint64 integer = v.toInteger();
      // JSON has a single number type, so the kind is recovered here: 3 is kept as qint64, which
      // getInt accepts, while 2.5 has no integer form and stays a double.
      if (double(integer) == v.toDouble())
        map.insert(it.key(), integer);
      else
        map.insert(it.key(), v.toDouble());
    } else if (v.isArray()) {
      QStringList list;
      bool allText = true;
      for (const QJsonValue item : v.toArray()) {
        allText = allText && item.isString();
        list << item.toString();
      }
      // An empty array leaves allText true, so a stored empty string list reads back as a list.
      // One item that is not text makes the whole array a plain variant list, which getStringList
      // answers with none.
      map.insert(it.key(), allText ? QVariant(list) : v.toVariant());
    } else {
      map.insert(it.key(), v.toVariant());
    }
  }
  return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map) {
  QJsonObject object;
  for (auto it = map.begin(); it != map.end(); ++it)
    object.insert(it.key(), QJsonValue::fromVariant(it.value()));
  const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
  // A short write must count as a failure, or a cut-off file would pass as stored.
  return device.write(bytes) == bytes.size();
}

QSettings::Format jsonFormat() {
  // Each registerFormat call uses up another of a limited number of custom formats, so the static
  // registers once for the whole process.
  static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
  return format;
}

void throwOnStatus(const QSettings &settings, const QString &what) {
  switch (settings.status()) {
  case QSettings::NoError:
    return;
  case QSettings::AccessError:
    throw PreferencesError(QStringLiteral("cannot %1 %2: access denied").arg(what, settings.fileName()));
  case QSettings::FormatError:
    throw PreferencesError(QStringLiteral("cannot %1 %2: not a preferences file").arg(what, settings.fileName()));
  }
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The file is the user's alone before QSettings writes it: it replaces the
// file through QSaveFile, which gives the new file the old one's mode, or
// the umask's to a new one.
void keepOwnerOnly(const QString &path) {
  QFile file(path);
  if (!file.exists()) {
    // NewOnly never truncates a file that appeared since the check. The new file stays empty, with
    // its mode already set for QSettings to carry over.
    file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly);
    return;
  }
  constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                              QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther | QFileDevice::ExeOther;
  // Mode 0644 becomes 0600; the owner's own bits stay as they were.
  if (file.permissions() & others)
    file.setPermissions(file.permissions() & ~others);
}

PreferencesOpener &installedOpener() {
  // An empty function means that no opener is installed. Being a local static, it is ready on
  // first use, whatever the order of static initialisation.
  static PreferencesOpener opener;
  return opener;
}

} // namespace

std::optional<QString> VariantPreferencesStore::getString(const QString &key) const {
  const QVariant v = value(key);
  // The kind is compared before converting, because QVariant would otherwise turn a number or bool
  // into text. A missing key gives an invalid variant and fails the same test.
  if (v.typeId() != QMetaType::QString)
    return std::nullopt;
  return v.toString();
}

std::optional<QStringList> VariantPreferencesStore::getStringList(const QString &key) const {
  const QVariant v = value(key);
  if (v.typeId() != QMetaType::QStringList)
    return std::nullopt;
  return v.toStringList();
}

std::optional<bool> VariantPreferencesStore::getBool(const QString &key) const {
  const QVariant v = value(key);
  if (v.typeId() != QMetaType::Bool)
    return std::nullopt;
  return v.toBool();
}

std::optional<qint64> VariantPreferencesStore::getInt(const QString &key) const {
  const QVariant v = value(key);
  switch (v.typeId()) {
  // setInt and the JSON reader produce LongLong; a plain Int can come from the map a memory store
  // was built with.
  case QMetaType::Int:
  case QMetaType::LongLong:
    return v.toLongLong();
  default:
    return std::nullopt;
  }
}

void MemoryPreferencesStore::store(const QString &key, const QVariant &value) {
  // Tested before the map is touched, so a failed write leaves the old values in place.
  if (failWrites)
    throw PreferencesError(QStringLiteral("cannot write the preferences"));
  if (value.isValid())
    _values.insert(key, value);
  else
    _values.remove(key);
}

void MemoryPreferencesStore::clear() {
  if (failWrites)
    throw PreferencesError(QStringLiteral("cannot write the preferences"));
  _values.clear();
}

// A fresh QSettings per operation: its status keeps the first error it met,
// so one that failed once would report every later write as failed.
SettingsPreferencesStore::SettingsPreferencesStore(QString filePath) : _filePath(std::move(filePath)) {
  // Opening reads the file at once, so a malformed one is reported here. A missing file is no
  // error.
  QSettings settings(_filePath, jsonFormat());
  throwOnStatus(settings, QStringLiteral("open"));
}

QVariant SettingsPreferencesStore::value(const QString &key) const {
  QSettings settings(_filePath, jsonFormat());
  return settings.value(key);
}

void SettingsPreferencesStore::store(const QString &key, const QVariant &value) {
  // The order matters: the folder must exist before keepOwnerOnly can create the file, and the
  // mode must be set before QSettings writes.
  QDir().mkpath(QFileInfo(_filePath).absolutePath());
  keepOwnerOnly(_filePath);
  QSettings settings(_filePath, jsonFormat());
  // Stops before anything changes, so a file that could not be parsed is not replaced by one
  // holding just this key.
  throwOnStatus(settings, QStringLiteral("read"));
  if (value.isValid())
    settings.setValue(key, value);
  else
    settings.remove(key);
  // QSettings would otherwise write later, and the status check below would miss a failure.
  settings.sync();
  throwOnStatus(settings, QStringLiteral("write"));
}

void SettingsPreferencesStore::clear() {
  // Unlike store(), this does not create a file merely to empty it.
  if (QFileInfo::exists(_filePath))
    keepOwnerOnly(_filePath);
  QSettings settings(_filePath, jsonFormat());
  settings.clear();
  settings.sync();
  throwOnStatus(settings, QStringLiteral("write"));
}

QString defaultPreferencesPath() {
  if (currentHost().isWindows()) {
    const QString home = homeDirectory().value_or(QDir::homePath());
    return QDir(home).filePath(QStringLiteral("AppData/Roaming/Brevix/Tarnwick/preferences.json"));
  }
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("brevix/tarnwick/preferences.json"));
}

std::shared_ptr<PreferencesStore> openPreferences() {
  // The opener is looked up on each call, so a newly installed one takes effect at the next open.
  if (const PreferencesOpener &opener = installedOpener())
    return opener();
  return std::make_shared<SettingsPreferencesStore>(defaultPreferencesPath());
}

void setPreferencesOpener(PreferencesOpener opener) { installedOpener() = std::move(opener); }

} // namespace tarnwick
