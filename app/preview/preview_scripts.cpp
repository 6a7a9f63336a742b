/*
 * Reads page scripts from the Qt resources, each through scriptText() on the first call and from a
 * function-local static afterwards. A missing resource ends the process through qFatal(), at the
 * first use of that script rather than at startup.
 */
#include "app/preview/preview_scripts.h"

#include <QFile>

namespace tarnwick::preview {

QString detail::scriptText(const QString &name) {
  QFile file(QStringLiteral(":/preview/scripts/") + name);
  if (!file.open(QIODevice::ReadOnly))
    qFatal("The preview script %s is missing from the resources", qPrintable(name));
  // Trimming lets callers append text directly after the script's last character.
  return QString::fromUtf8(file.readAll()).trimmed();
}

QString previewBootstrapScript() {
  static const QString text = detail::scriptText(QStringLiteral("bootstrap.js"));
  return text;
}

QString previewCachePurgeScript() {
  static const QString text = detail::scriptText(QStringLiteral("cache_purge.js"));
  return text;
}

QString previewMainExecutedProbe() {
  static const QString text = detail::scriptText(QStringLiteral("main_executed_probe.js"));
  return text;
}

QString previewPurgePoll() {
  static const QString text = detail::scriptText(QStringLiteral("purge_poll.js"));
  return text;
}

} // namespace tarnwick::preview
