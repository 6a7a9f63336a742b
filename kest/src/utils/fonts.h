#pragma once

#include <QString>
#include <QStringList>

namespace kest {

// The families the kit draws with: text, mono and icons.
QStringList kitFontFamilies();

// Registers every font file in `dir` with the application and answers those
// of `families` (the kit's: "Inter", "Geist Mono", "lucide") still missing.
QStringList loadKitFonts(const QString &dir, const QStringList &families = kitFontFamilies());

} // namespace kest
