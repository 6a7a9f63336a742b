/*
 * Formats byte counts and file paths as short display text. Sizes are divided by 1000 until they
 * fit a unit and shown with one decimal below 10; paths are matched against a home folder whose
 * own separator style decides how they are compared.
 */
#include "app/util/format.h"

#include "core/host/host_platform.h"

#include <cmath>

namespace tarnwick {

QString formatBytes(int64_t bytes) {
  if (bytes < 0)
    return QStringLiteral("0 bytes");
  if (bytes < 1000)
    return QString::number(bytes) + QStringLiteral(" bytes");

  static const char *const units[] = {"bytes", "kB", "MB", "GB", "TB"};
  constexpr int top = 4;
  double value = double(bytes);
  int unit = 0;
  while (value >= 1000 && unit < top) {
    value /= 1000;
    ++unit;
  }
  // 999950 bytes is 999.95 kB here; it moves up to 0.99995 MB and reads "1 MB".
  if (value >= 999.95 && unit < top) {
    value /= 1000;
    ++unit;
  }

  QString text;
  if (value < 10) {
    text = QString::number(value, 'f', 1);
  } else {
    double shown = std::round(value);
    // 999.5 up to 999.95 would round to 1000 of this unit; stay below.
    if (shown >= 1000 && value < 1000)
      shown = 999;
    text = QString::number(shown, 'f', 0);
  }
  // Also covers rounding up to ten: 9960 bytes gives "10.0", then "10 kB".
  if (text.endsWith(QStringLiteral(".0")))
    text.chop(2);
  return text + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString prettyPath(const QString &path) { return prettyPath(path, homeDirectory()); }

QString prettyPath(const QString &path, const std::optional<QString> &home) {
  if (!home || home->isEmpty())
    return path;
  const bool windowsStyle = home->contains(QLatin1Char('\\'));
  const Qt::CaseSensitivity cs = windowsStyle ? Qt::CaseInsensitive : Qt::CaseSensitive;
  const QChar separator = windowsStyle ? QLatin1Char('\\') : QLatin1Char('/');
  if (path.compare(*home, cs) == 0)
    return QStringLiteral("~");
  if (path.size() <= home->size())
    return path;
  // The separator belongs to the prefix so that home "/home/dev" does not match "/home/device/x".
  const QString prefix = *home + separator;
  if (path.left(prefix.size()).compare(prefix, cs) == 0)
    return QStringLiteral("~") + path.mid(home->size());
  return path;
}

} // namespace tarnwick
