#pragma once

// The interactive terminal's colours, chosen by the kit theme's brightness.
// Cells keep palette indices, so re-theming resolves them anew.

#include "kest/src/theme/color_scheme/base.h"
#include "kest/src/utils/enums.h"
#include "standins/terminal/terminal_cell.h"

#include <array>

namespace tarnwick {

struct TerminalTheme {
  kest::Color cursor;
  kest::Color selection;
  kest::Color foreground;
  kest::Color background;
  // ANSI 0..15: black, red, green, yellow, blue, magenta, cyan, white, then
  // the bright ones in the same order.
  std::array<kest::Color, 16> ansi;
  kest::Color searchHitBackground;
  kest::Color currentSearchHitBackground;
  kest::Color searchHitForeground;

  // A cell colour: the default, an ANSI or 256-colour index, or RGB.
  kest::Color resolve(const TerminalColor &color, bool foreground) const;
  bool operator==(const TerminalTheme &) const = default;
};

// Dark brightness picks the dark column, any other the light one.
TerminalTheme terminalTheme(const kest::KestColorScheme &scheme, kest::Brightness brightness);

} // namespace tarnwick
