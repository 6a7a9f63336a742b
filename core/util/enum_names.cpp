/*
 * Joins a type name and a value name with a dot, outside the templates that need it.
 */
#include "core/util/enum.h"

namespace tarnwick::detail {

QString enumTextOf(std::string_view type, std::string_view name) {
  QString text = QString::fromLatin1(type.data(), qsizetype(type.size()));
  text += QLatin1Char('.');
  text += QLatin1StringView(name.data(), qsizetype(name.size()));
  return text;
}

} // namespace tarnwick::detail
