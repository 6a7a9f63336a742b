#pragma once

#include <QString>
#include <QStringList>

namespace kest {

// The families the kit draws with: text, mono and icons.
QStringList kitFontFamilies();

// Registers every font file in `dir` with the application and answers the
// kit families still missing ("Inter", "Geist Mono", "lucide"), in that order.
QStringList loadKitFonts(const QString &dir);

} // namespace kest
