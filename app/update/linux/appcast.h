#pragma once

#include "app/platform/linux/desktop_entry.h"

#include <QString>
#include <QUrl>

namespace tarnwick {

// One offered update.
struct AppcastItem {
  AppVersion version;
  QUrl url;
  qint64 length = 0;
  QString signature; // Base64 of the 64-byte Ed25519 signature of the whole file
  bool operator==(const AppcastItem &) const = default;
};

// Whether `item` may be offered to the copy running `running`: its build is
// above the running build. The one test of the check, the automatic check,
// the dialog and the installer.
bool isNewerBuild(const AppcastItem &item, const AppVersion &running);

// https with a host; http only to this machine or a private IPv4 address.
bool isSecureUpdateUrl(const QUrl &url);

} // namespace tarnwick
