#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace tarnwick {

// A cell's colour as the program set it. Indices stay indices, so a theme
// switch re-colours what is already shown.
struct TerminalColor {
  enum class Kind : std::uint8_t { defaultColor, indexed, rgb };
  Kind kind = Kind::defaultColor;
  std::uint8_t index = 0; // 0..255 when indexed
  std::uint32_t rgb = 0;  // 0xFFRRGGBB when rgb

  static TerminalColor byIndex(int i) { return {Kind::indexed, std::uint8_t(i), 0}; }
  static TerminalColor byRgb(int red, int green, int blue) {
    return {Kind::rgb, 0, 0xFF000000u | std::uint32_t(red & 0xFF) << 16 | std::uint32_t(green & 0xFF) << 8 |
                              std::uint32_t(blue & 0xFF)};
  }
  bool operator==(const TerminalColor &) const = default;
};

struct TerminalAttributes {
  bool bold = false;
  bool faint = false; // SGR 2, shown at reduced contrast

  bool italic = false;
  bool underline = false;
  bool reverse = false;
  bool strike = false;
  TerminalColor foreground;
  TerminalColor background;
  bool operator==(const TerminalAttributes &) const = default;
};

// One grid cell. A wide character has width 2 and the cell after it is an
// empty continuation (width 0).
struct TerminalCell {
  QString text;
  int width = 1;
  TerminalAttributes attributes;
  bool operator==(const TerminalCell &) const = default;
};

using TerminalLine = std::vector<TerminalCell>;

// A place in the model: `line` counts scroll-back lines first, then screen rows.
struct TerminalPosition {
  int line = 0;
  int column = 0;
  bool operator==(const TerminalPosition &) const = default;
  auto operator<=>(const TerminalPosition &) const = default;
};

struct TerminalCursor {
  TerminalPosition position;
  bool visible = true;
};

} // namespace tarnwick
