#pragma once

// The studio's own look over the kit: the light and dark themes the root
// receives, the landing screens' theme, the heading and body fonts, the two
// extra named colours and their badges.
#include "kest/src/theme/data.h"
#include "kest/src/utils/box_border.h"
#include "kest/src/utils/text_style.h"

#include <QString>

class QWidget;

namespace kest {
class KestBadge;
}

namespace tarnwick {

// The monospace family of command blocks, error logs and other code text.
inline const QString kMonoFont = QStringLiteral("Cascadia Mono");

const kest::KestColorScheme::Ptr &lightColorScheme();
const kest::KestColorScheme::Ptr &darkColorScheme();

// New theme data on every call, over the shared schemes, card and text
// themes.
kest::KestThemeData::Ptr buildLightTheme();
kest::KestThemeData::Ptr buildDarkTheme();
// The dark theme with the landing screens' overrides, over their gradient.
const kest::KestThemeData::Ptr &landingTheme();

// A style that sets only the weight nearest to the corrected axis value.
// Qt cannot set a font's variation axis, so the installed static faces of
// the family stand in for it.
kest::TextStyle correctedWeight(int weight);
kest::TextStyle medium(const kest::TextStyle &style);
kest::TextStyle semibold(const kest::TextStyle &style);

// The scheme's "success" or "warning" entry, else its foreground.
kest::Color successColor(const kest::KestColorScheme &scheme);
kest::Color warningColor(const kest::KestColorScheme &scheme);

// A primary badge washed in the colour (alpha 0.2 dark, 0.1 light) with
// its text in the colour itself; it takes `child`.
kest::KestBadge *appSuccessBadge(const kest::KestThemeData &theme, QWidget *child,
                                 QWidget *parent = nullptr);
kest::KestBadge *appWarningBadge(const kest::KestThemeData &theme, QWidget *child,
                                 QWidget *parent = nullptr);

// The 1-pixel line between panes and bars, drawn inside the edge.
kest::BorderSide paneBorderSide(kest::Color color);

// The radius of a rounded box drawn 8 pixels outside one with `radius`.
kest::BorderRadius concentricRadius(const kest::BorderRadius &radius);

} // namespace tarnwick
