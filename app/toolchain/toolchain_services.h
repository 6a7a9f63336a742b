#pragma once

#include <QString>
#include <QUrl>

namespace tarnwick {

// The web services the install plan asks, and the host names its messages
// give for them. Tests point the bases at a loopback server.
struct ToolchainServices {
  QUrl packageRegistry;    // the package API lives under "/api/packages/"
  QUrl flutterStorage;     // the release manifests under "/flutter_infra_release/"
  QUrl codeHostingApi;     // the release records under "/repos/"
  QString packageRegistryHost;
  QString flutterWebDomain;

  static ToolchainServices standard() {
    return {QUrl(QStringLiteral("https://pub.dev")), QUrl(QStringLiteral("https://storage.googleapis.com")),
            QUrl(QStringLiteral("https://api.github.com")), QStringLiteral("pub.dev"),
            QStringLiteral("flutter.dev")};
  }
};

} // namespace tarnwick
