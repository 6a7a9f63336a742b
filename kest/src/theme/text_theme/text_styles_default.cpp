/*
 * Builds the fixed default text styles, one function per slot, all through one local helper that
 * fills in what they share. KestTextTheme::create calls these functions by slot name through its
 * style list macro, so a name in that list needs a function of the same name here.
 */
#include "kest/src/theme/text_theme/text_styles_default.h"

namespace kest {

namespace {

TextStyle style(const QString &family, double size, FontWeight weight, double letterSpacing,
                double height, FontStyle slant = FontStyle::normal) {
  // Designated initializers must follow the declaration order of TextStyle's fields; a field not
  // named here, such as the colour, keeps its default.
  return TextStyle{.fontSize = size,
                   .fontWeight = weight,
                   .fontStyle = slant,
                   .letterSpacing = letterSpacing,
                   .textBaseline = TextBaseline::alphabetic,
                   .height = height,
                   .leadingDistribution = TextLeadingDistribution::even,
                   .decoration = TextDecoration::none(),
                   .fontFamily = family};
}

} // namespace

using W = FontWeight;

// Heading letter spacing is -0.025 times the size: 48 gives -1.2 and 20 gives -0.5. Heights are
// multiples of the size, so 40.0 / 36.0 at size 36 makes a line of 40.
TextStyle KestTextDefaultTheme::h1Large(const QString &f) { return style(f, 48, W::w800, -1.2, 1.0); }
TextStyle KestTextDefaultTheme::h1(const QString &f) { return style(f, 36, W::w800, -0.9, 40.0 / 36.0); }
TextStyle KestTextDefaultTheme::h2(const QString &f) { return style(f, 30, W::w600, -0.75, 1.2); }
TextStyle KestTextDefaultTheme::h3(const QString &f) { return style(f, 24, W::w600, -0.6, 32.0 / 24.0); }
TextStyle KestTextDefaultTheme::h4(const QString &f) { return style(f, 20, W::w600, -0.5, 1.4); }
TextStyle KestTextDefaultTheme::p(const QString &f) { return style(f, 16, W::w400, 0, 1.75); }
TextStyle KestTextDefaultTheme::blockquote(const QString &f) {
  return style(f, 16, W::w400, 0, 1.5, FontStyle::italic);
}
TextStyle KestTextDefaultTheme::table(const QString &f) { return style(f, 16, W::w700, 0, 1.5); }
TextStyle KestTextDefaultTheme::list(const QString &f) { return style(f, 16, W::w400, 0, 1.5); }
TextStyle KestTextDefaultTheme::lead(const QString &f) { return style(f, 20, W::w400, 0, 1.4); }
TextStyle KestTextDefaultTheme::large(const QString &f) { return style(f, 18, W::w600, 0, 28.0 / 18.0); }
TextStyle KestTextDefaultTheme::small(const QString &f) { return style(f, 14, W::w500, 0, 1.0); }
TextStyle KestTextDefaultTheme::muted(const QString &f) { return style(f, 14, W::w400, 0, 20.0 / 14.0); }

} // namespace kest
