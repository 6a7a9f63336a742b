#pragma once

#include "core/util/enum.h"

namespace kest {

// Enumerations of the toolkit that themes hold. Values compare by identity
// and interpolate by step.
enum class TextDirection { ltr, rtl };
enum class Axis { horizontal, vertical };
enum class Brightness { light, dark };
// The appearance a user chooses: follow the desktop, or one brightness.
// Stored by name ("system", "light", "dark").
#define KEST_THEME_MODE(V) V(system) V(light) V(dark)
TARNWICK_ENUM(ThemeMode, KEST_THEME_MODE) // "ThemeMode.dark"
enum class VerticalDirection { up, down };
enum class MainAxisAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class CrossAxisAlignment { start, end, center, stretch, baseline };
enum class MainAxisSize { min, max };
enum class WrapAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class WrapCrossAlignment { start, end, center };
#define KEST_BOX_SHAPE(V) V(rectangle) V(circle)
TARNWICK_ENUM(BoxShape, KEST_BOX_SHAPE) // "BoxShape.circle"
enum class BlurStyle { normal, solid, outer, inner };
enum class BorderStyle { none, solid };
enum class DragStartBehavior { down, start };
enum class DiagonalDragBehavior { none, weightedEvent, weightedContinuous, free };
enum class ScrollViewKeyboardDismissBehavior { manual, onDrag };
// Pointer shapes the kit names; mapped to Qt cursor shapes when shown.
enum class MouseCursor { basic, click, forbidden, defer, text };
// start and end follow the text direction.
enum class TextAlign { left, right, center, justify, start, end };

} // namespace kest
