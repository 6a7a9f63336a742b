/*
 * Registers a folder's font files with Qt and reports which wanted families are still unknown.
 */
#include "kest/src/utils/fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace kest {

QStringList kitFontFamilies() {
  return {QStringLiteral("Inter"), QStringLiteral("Geist Mono"), QStringLiteral("lucide")};
}

QStringList loadKitFonts(const QString &dir, const QStringList &families) {
  const QDir folder(dir);
  for (const QString &name : folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                                              QDir::Files, QDir::Name))
    QFontDatabase::addApplicationFont(folder.filePath(name));
  // Read after loading, so a file that failed shows up as a missing family; installed system fonts
  // count as known too.
  const QStringList known = QFontDatabase::families();
  QStringList missing;
  for (const QString &family : families)
    if (!known.contains(family))
      missing << family;
  return missing;
}

} // namespace kest
