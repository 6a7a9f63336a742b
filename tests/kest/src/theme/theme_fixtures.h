/*
 * Supplies the light and dark colour sets that theme tests turn into colour schemes. Both
 * functions build a new value on each call, so a test can alter its copy without affecting
 * another. They are inline so that several test sources can include the header without clashing
 * definitions.
 */
#pragma once

#include "kest/src/theme/color_scheme/base.h"

namespace kest::test {

// A light and a dark scheme shaped like the application's.
inline KestColorScheme::Colors lightColors() {
  // Values are alpha, red, green, blue, and a leading FF is opaque. Designated initialisers must
  // follow the declaration order of Colors, so reordering its fields means reordering these too.
  return {.background = Color(0xFFFFFFFF), .foreground = Color(0xFF020817),
          .card = Color(0xFFFFFFFF), .cardForeground = Color(0xFF020817),
          .popover = Color(0xFFFFFFFF), .popoverForeground = Color(0xFF020817),
          .primary = Color(0xFF0F172A), .primaryForeground = Color(0xFFF8FAFC),
          .secondary = Color(0xFFF1F5F9), .secondaryForeground = Color(0xFF0F172A),
          .muted = Color(0xFFF1F5F9), .mutedForeground = Color(0xFF64748B),
          .accent = Color(0xFFF1F5F9), .accentForeground = Color(0xFF0F172A),
          .destructive = Color(0xFFEF4444), .destructiveForeground = Color(0xFFF8FAFC),
          .border = Color(0xFFE2E8F0), .input = Color(0xFFE2E8F0), .ring = Color(0xFF020817),
          .selection = Color(0xFFB4D7FF)};
}

inline KestColorScheme::Colors darkColors() {
  // Primary and its foreground are the light pair swapped. Input is the one colour here that is
  // not opaque: alpha 0x80 is 128 of 255, about half, so what lies beneath it shows through.
  return {.background = Color(0xFF020817), .foreground = Color(0xFFF8FAFC),
          .card = Color(0xFF020817), .cardForeground = Color(0xFFF8FAFC),
          .popover = Color(0xFF020817), .popoverForeground = Color(0xFFF8FAFC),
          .primary = Color(0xFFF8FAFC), .primaryForeground = Color(0xFF0F172A),
          .secondary = Color(0xFF1E293B), .secondaryForeground = Color(0xFFF8FAFC),
          .muted = Color(0xFF1E293B), .mutedForeground = Color(0xFF94A3B8),
          .accent = Color(0xFF1E293B), .accentForeground = Color(0xFFF8FAFC),
          // Light enough to read as text on the dark ground (destructive
          // buttons, alerts, menu entries), with dark ink on its own fill.
          .destructive = Color(0xFFF87171), .destructiveForeground = Color(0xFF450A0A),
          .border = Color(0xFF1E293B), .input = Color(0x801E293B), .ring = Color(0xFFCBD5E1),
          .selection = Color(0xFF264F78)};
}

} // namespace kest::test
