/*
 * Builds the terminal's palette from the kit's scheme and brightness, and turns a cell's colour
 * into one to paint with. Default colours and some ANSI entries follow the scheme; the others are
 * fixed for dark or light.
 */
#include "app/ui/terminal/terminal_theme.h"

namespace tarnwick {

using kest::Color;

TerminalTheme terminalTheme(const kest::KestColorScheme &scheme, kest::Brightness brightness) {
  const bool dark = brightness == kest::Brightness::dark;
  const Color fg = scheme.foreground();
  TerminalTheme t;
  t.cursor = fg;
  t.selection = scheme.selection().withOpacity(0.35);
  t.foreground = fg;
  t.background = scheme.background();
  const Color muted = scheme.mutedForeground();
  if (dark) {
    t.ansi = {Color(0xFF1E293B), Color(0xFFEF4444), Color(0xFF22C55E), Color(0xFFF59E0B),
              Color(0xFF1295F0), Color(0xFFA855F7), Color(0xFF14B8A6), fg,
              muted,             Color(0xFFFCA5A5), Color(0xFF86EFAC), Color(0xFFFBBF24),
              Color(0xFF93C5FD), Color(0xFFC4B5FD), Color(0xFF5EEAD4), fg};
  } else {
    // Index 7 is a dark slate here and 15 the foreground, unlike the dark column, where both are
    // the foreground.
    t.ansi = {Color(0xFF0F172A), Color(0xFFDC2626), Color(0xFF16A34A), Color(0xFFB45309),
              Color(0xFF1295F0), Color(0xFF9333EA), Color(0xFF0F766E), Color(0xFF334155),
              muted,             Color(0xFFEF4444), Color(0xFF10B981), Color(0xFFD97706),
              Color(0xFF3B82F6), Color(0xFFA855F7), Color(0xFF14B8A6), fg};
  }
  t.searchHitBackground = Color(0x66FBBF24);
  t.currentSearchHitBackground = Color(0x99F59E0B);
  t.searchHitForeground = fg;
  return t;
}

Color TerminalTheme::resolve(const TerminalColor &color, bool isForeground) const {
  switch (color.kind) {
  case TerminalColor::Kind::defaultColor:
    return isForeground ? foreground : background;
  case TerminalColor::Kind::rgb:
    return Color(color.rgb);
  case TerminalColor::Kind::indexed:
    break;
  }
  // Indexed colours fall into three ranges: 0 to 15 from the theme, 16 to 231 from the cube, and
  // the greys from 232.
  const int i = color.index;
  if (i < 16)
    return ansi[size_t(i)];
  if (i < 232) {
    // The 6x6x6 cube.
    static constexpr int levels[] = {0, 95, 135, 175, 215, 255};
    // The three base-6 digits of n are red, green and blue. Index 110 gives n = 94, digits 2, 3, 4
    // and so the levels 135, 175, 215.
    const int n = i - 16;
    return Color::fromARGB(255, levels[n / 36], levels[(n / 6) % 6], levels[n % 6]);
  }
  // Greys rise by 10, from 8 at index 232 to 238 at 255.
  const int grey = 8 + 10 * (i - 232);
  return Color::fromARGB(255, grey, grey, grey);
}

} // namespace tarnwick
