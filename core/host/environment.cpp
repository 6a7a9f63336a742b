/*
 * Keeps environment variables as a list in insertion order, matching names with or without case as
 * chosen at construction. Reads and changes all go through find(), a linear search, and set()
 * appends only when it finds nothing, so no name is held twice.
 */
#include "core/host/environment.h"

namespace tarnwick {

Environment::Environment(std::initializer_list<Entry> entries, bool caseInsensitive)
    : _caseInsensitive(caseInsensitive) {
  // Going through set() lets a later duplicate win: without case, "Path" then "PATH" leaves one
  // entry, spelled "Path", with the second value.
  for (const Entry &e : entries)
    set(e.first, e.second);
}

Environment Environment::fromProcess(const QProcessEnvironment &env, bool caseInsensitive) {
  Environment out(caseInsensitive);
  for (const QString &key : env.keys())
    out.set(key, env.value(key));
  return out;
}

Environment Environment::system(bool caseInsensitive) {
  return fromProcess(QProcessEnvironment::systemEnvironment(), caseInsensitive);
}

qsizetype Environment::find(const QString &key) const {
  const Qt::CaseSensitivity cs = _caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
  for (size_t i = 0; i < _entries.size(); ++i) {
    if (_entries[i].first.compare(key, cs) == 0)
      return qsizetype(i);
  }
  return -1;
}

std::optional<QString> Environment::get(const QString &key) const {
  const qsizetype i = find(key);
  if (i < 0)
    return std::nullopt;
  return _entries[size_t(i)].second;
}

// The fallback serves only absent names; a variable set to an empty string answers that empty
// string.
QString Environment::value(const QString &key, const QString &fallback) const {
  return get(key).value_or(fallback);
}

void Environment::set(const QString &key, const QString &value) {
  const qsizetype i = find(key);
  if (i >= 0)
    _entries[size_t(i)].second = value;
  else
    _entries.emplace_back(key, value);
}

void Environment::remove(const QString &key) {
  const qsizetype i = find(key);
  if (i >= 0)
    _entries.erase(_entries.begin() + i);
}

QStringList Environment::keys() const {
  QStringList out;
  for (const Entry &e : _entries)
    out << e.first;
  return out;
}

// QProcessEnvironment compares names by the platform's own case rule, not by _caseInsensitive.
QProcessEnvironment Environment::toProcessEnvironment() const {
  QProcessEnvironment env;
  for (const Entry &e : _entries)
    env.insert(e.first, e.second);
  return env;
}

} // namespace tarnwick
