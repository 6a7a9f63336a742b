/*
 * Checks how a terminal theme is built from a colour scheme and a brightness, and how cell colours
 * resolve against it. Both tests start from the same small scheme, so a table entry shows whether
 * it came from the scheme or is fixed for the brightness.
 */
#include "app/ui/terminal/terminal_theme.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using kest::Color;

// The greys differ by one step, so an expected value tells which scheme colour was used.
kest::KestColorScheme::Ptr scheme() {
  kest::KestColorScheme::Colors c{};
  c.background = Color(0xFF010101);
  c.foreground = Color(0xFF020202);
  c.mutedForeground = Color(0xFF030303);
  c.selection = Color(0x4D1295F0);
  return kest::KestColorScheme::create(c);
}

TEST(TerminalThemeTest, DarkAndLightTables) {
  const TerminalTheme dark = terminalTheme(*scheme(), kest::Brightness::dark);
  const TerminalTheme light = terminalTheme(*scheme(), kest::Brightness::light);
  // The scheme's own alpha of 0x4D is replaced: 0.35 x 255 is about 89, or 0x59.
  EXPECT_EQ(dark.selection, Color(0x591295F0)); // alpha 0.35 of 255
  EXPECT_EQ(light.selection, dark.selection);
  EXPECT_EQ(dark.ansi[0], Color(0xFF1E293B));
  EXPECT_EQ(light.ansi[0], Color(0xFF0F172A));
  EXPECT_EQ(dark.ansi[4], Color(0xFF1295F0));
  EXPECT_EQ(light.ansi[4], Color(0xFF1295F0));
  EXPECT_EQ(dark.ansi[7], Color(0xFF020202));
  EXPECT_EQ(light.ansi[7], Color(0xFF334155));
  EXPECT_EQ(dark.ansi[8], Color(0xFF030303));
  EXPECT_EQ(light.ansi[15], Color(0xFF020202));
  EXPECT_EQ(dark.currentSearchHitBackground, Color(0x99F59E0B));
  EXPECT_EQ(dark.background, Color(0xFF010101));
}

TEST(TerminalThemeTest, CellColoursResolveAgainstTheTheme) {
  const TerminalTheme dark = terminalTheme(*scheme(), kest::Brightness::dark);
  const TerminalTheme light = terminalTheme(*scheme(), kest::Brightness::light);
  const TerminalColor red = TerminalColor::byIndex(1);
  EXPECT_EQ(dark.resolve(red, true), Color(0xFFEF4444));
  EXPECT_EQ(light.resolve(red, true), Color(0xFFDC2626));
  EXPECT_EQ(dark.resolve(TerminalColor(), true), Color(0xFF020202));
  EXPECT_EQ(dark.resolve(TerminalColor(), false), Color(0xFF010101));
  EXPECT_EQ(dark.resolve(TerminalColor::byRgb(1, 2, 3), true), Color(0xFF010203));
  // Index 196 is 16 + 36 x 5, full red in the colour cube. The greys start at 232 with 8 and rise
  // by 10, so 255 gives 238, or 0xEE.
  EXPECT_EQ(dark.resolve(TerminalColor::byIndex(196), true), Color(0xFFFF0000));
  EXPECT_EQ(dark.resolve(TerminalColor::byIndex(232), true), Color(0xFF080808));
  EXPECT_EQ(dark.resolve(TerminalColor::byIndex(255), true), Color(0xFFEEEEEE));
}

} // namespace
} // namespace tarnwick
