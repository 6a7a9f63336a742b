#pragma once

#include "kest/src/utils/text_style.h"

#include <QString>

namespace kest {

// The kit's default style for each text theme slot in the given family:
// inheriting, alphabetic baseline, even leading, no decoration, no colour.
struct KestTextDefaultTheme {
  static TextStyle h1Large(const QString &family);
  static TextStyle h1(const QString &family);
  static TextStyle h2(const QString &family);
  static TextStyle h3(const QString &family);
  static TextStyle h4(const QString &family);
  static TextStyle p(const QString &family);
  static TextStyle blockquote(const QString &family);
  static TextStyle table(const QString &family);
  static TextStyle list(const QString &family);
  static TextStyle lead(const QString &family);
  static TextStyle large(const QString &family);
  static TextStyle small(const QString &family);
  static TextStyle muted(const QString &family);
};

} // namespace kest
