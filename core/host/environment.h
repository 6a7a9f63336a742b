#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

// An insertion-ordered environment map. With case-insensitive keys (Windows)
// two keys that differ only in letter case are one entry: the key as first
// written stays, a later value replaces the earlier one.
class Environment {
public:
  using Entry = std::pair<QString, QString>;

  explicit Environment(bool caseInsensitive = false) : _caseInsensitive(caseInsensitive) {}
  Environment(std::initializer_list<Entry> entries, bool caseInsensitive = false);

  static Environment fromProcess(const QProcessEnvironment &env, bool caseInsensitive);
  static Environment system(bool caseInsensitive);

  bool caseInsensitive() const { return _caseInsensitive; }
  bool contains(const QString &key) const { return find(key) >= 0; }
  std::optional<QString> get(const QString &key) const;
  QString value(const QString &key, const QString &fallback = QString()) const;
  void set(const QString &key, const QString &value);
  void remove(const QString &key);
  qsizetype size() const { return qsizetype(_entries.size()); }
  bool isEmpty() const { return _entries.empty(); }
  const std::vector<Entry> &entries() const { return _entries; }
  QStringList keys() const;

  QProcessEnvironment toProcessEnvironment() const;

  // Same entries in the same order (key letter case included).
  bool operator==(const Environment &other) const { return _entries == other._entries; }

private:
  qsizetype find(const QString &key) const;

  bool _caseInsensitive;
  std::vector<Entry> _entries;
};

} // namespace tarnwick
