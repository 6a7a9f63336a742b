/*
 * Decides whether an update may be offered, by its build number, and whether an address may be
 * used, by its scheme and host.
 */
#include "app/update/linux/appcast.h"

#include <QRegularExpression>

namespace tarnwick {

bool isNewerBuild(const AppcastItem &item, const AppVersion &running) { return item.version.build > running.build; }

bool isSecureUpdateUrl(const QUrl &url) {
  const QString scheme = url.scheme();
  const QString host = url.host();
  if (scheme == QLatin1String("https"))
    return !host.isEmpty();
  if (scheme != QLatin1String("http"))
    return false;
  if (host == QLatin1String("localhost") || host == QLatin1String("::1"))
    return true;
  // Refuses parts with leading zeros but lets 999 through, so the test against 255 below is still
  // needed.
  static const QRegularExpression ipv4(
      QStringLiteral("^(0|[1-9][0-9]{0,2})(\\.(0|[1-9][0-9]{0,2})){3}$"));
  if (!ipv4.match(host).hasMatch())
    return false;
  const QStringList parts = host.split(QLatin1Char('.'));
  int n[4];
  for (int i = 0; i < 4; ++i) {
    n[i] = parts[i].toInt();
    if (n[i] > 255)
      return false;
  }
  // After a first part of 172 the second must be 16 to 31: 31 passes, 32 does not.
  return n[0] == 10 || n[0] == 127 || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) || (n[0] == 192 && n[1] == 168);
}

} // namespace tarnwick
