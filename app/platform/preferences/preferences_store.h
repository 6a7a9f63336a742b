#pragma once

#include "core/host/errors.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// The store could not be opened, read or written.
class PreferencesError : public AppException {
public:
  using AppException::AppException;
};

// The studio's per-user key-value preferences. A read of a missing key, or of
// a key holding another kind of value, answers none. Writes throw
// PreferencesError when they could not be stored.
class PreferencesStore {
public:
  virtual ~PreferencesStore() = default;

  virtual std::optional<QString> getString(const QString &key) const = 0;
  virtual std::optional<QStringList> getStringList(const QString &key) const = 0;
  virtual std::optional<bool> getBool(const QString &key) const = 0;
  virtual std::optional<qint64> getInt(const QString &key) const = 0;
  virtual bool containsKey(const QString &key) const = 0;

  virtual void setString(const QString &key, const QString &value) = 0;
  virtual void setStringList(const QString &key, const QStringList &value) = 0;
  virtual void setBool(const QString &key, bool value) = 0;
  virtual void setInt(const QString &key, qint64 value) = 0;
  virtual void remove(const QString &key) = 0;
  virtual void clear() = 0;
};

// The typed reads and writes over untyped values: the shared part of both
// stores.
class VariantPreferencesStore : public PreferencesStore {
public:
  std::optional<QString> getString(const QString &key) const override;
  std::optional<QStringList> getStringList(const QString &key) const override;
  std::optional<bool> getBool(const QString &key) const override;
  std::optional<qint64> getInt(const QString &key) const override;
  bool containsKey(const QString &key) const override { return value(key).isValid(); }

  void setString(const QString &key, const QString &v) override { store(key, v); }
  void setStringList(const QString &key, const QStringList &v) override { store(key, v); }
  void setBool(const QString &key, bool v) override { store(key, v); }
  void setInt(const QString &key, qint64 v) override { store(key, v); }
  void remove(const QString &key) override { store(key, QVariant()); }

protected:
  virtual QVariant value(const QString &key) const = 0;
  // An invalid value removes the key. Throws PreferencesError.
  virtual void store(const QString &key, const QVariant &value) = 0;
};

// Kept in memory only; for tests. `failWrites` makes every write throw.
class MemoryPreferencesStore final : public VariantPreferencesStore {
public:
  explicit MemoryPreferencesStore(QVariantMap values = {}) : _values(std::move(values)) {}
  bool failWrites = false;
  const QVariantMap &values() const { return _values; }
  void clear() override;

protected:
  QVariant value(const QString &key) const override { return _values.value(key); }
  void store(const QString &key, const QVariant &value) override;

private:
  QVariantMap _values;
};

// Kept in a file through QSettings, in a JSON format that keeps each value's
// kind (the INI format reads every value back as text). The file is replaced
// whole on every write.
class SettingsPreferencesStore final : public VariantPreferencesStore {
public:
  // Throws PreferencesError when the file exists but cannot be read.
  explicit SettingsPreferencesStore(QString filePath);
  const QString &filePath() const { return _filePath; }
  void clear() override;

protected:
  QVariant value(const QString &key) const override;
  void store(const QString &key, const QVariant &value) override;

private:
  QString _filePath;
};

// Where the studio keeps its preferences: on Windows in
// `<home>\AppData\Roaming\Brevix\Tarnwick`, elsewhere under the user's
// configuration folder.
QString defaultPreferencesPath();

// Opens the studio's store; throws PreferencesError. Tests install their own
// opener (an empty function restores the default).
using PreferencesOpener = std::function<std::shared_ptr<PreferencesStore>()>;
std::shared_ptr<PreferencesStore> openPreferences();
void setPreferencesOpener(PreferencesOpener opener);

} // namespace tarnwick
