#pragma once

// One idiom for enumerations with text forms. Declare the values once, as an
// X-macro list, at namespace scope:
//
//   #define KEST_BUTTON_VARIANT(V) V(primary) V(secondary) V(ghost)
//   TARNWICK_ENUM(KestButtonVariant, KEST_BUTTON_VARIANT)
//
// This declares `enum class KestButtonVariant`, `toString(v)`
// ("KestButtonVariant.ghost"), and makes `tarnwick::enumName(v)` ("ghost"),
// `tarnwick::enumFromName<E>("ghost")` and `tarnwick::enumValues<E>()` work.
// A value name with a trailing underscore (a reserved word: `or_`) has its
// text form without it ("or").

#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#define TARNWICK_ENUM_VALUE_(name) name,
#define TARNWICK_ENUM_NAME_(name) ::tarnwick::detail::enumValueName(#name),

#define TARNWICK_ENUM(Name, VALUES)                                                                \
  enum class Name { VALUES(TARNWICK_ENUM_VALUE_) };                                                \
  inline constexpr std::string_view Name##_tarnwickEnumNames[] = {VALUES(TARNWICK_ENUM_NAME_)};    \
  constexpr std::span<const std::string_view> tarnwickEnumNames(const Name *) {                   \
    return Name##_tarnwickEnumNames;                                                               \
  }                                                                                                \
  constexpr std::string_view tarnwickEnumTypeName(const Name *) { return #Name; }                  \
  inline QString toString(Name value) { return ::tarnwick::enumText(value); }

namespace tarnwick {

namespace detail {

constexpr std::string_view enumValueName(std::string_view name) {
  if (!name.empty() && name.back() == '_')
    name.remove_suffix(1);
  return name;
}

QString enumTextOf(std::string_view type, std::string_view name);

} // namespace detail

template <typename E> constexpr std::span<const std::string_view> enumNames() {
  return tarnwickEnumNames(static_cast<const E *>(nullptr));
}

// The value's own name ("ghost"); empty for a value outside the list.
template <typename E> QString enumName(E value) {
  const auto names = enumNames<E>();
  const auto index = static_cast<std::size_t>(value);
  if (index >= names.size())
    return {};
  return QString::fromLatin1(names[index].data(), qsizetype(names[index].size()));
}

// "Type.name", the text form.
template <typename E> QString enumText(E value) {
  const auto names = enumNames<E>();
  const auto index = static_cast<std::size_t>(value);
  return detail::enumTextOf(tarnwickEnumTypeName(static_cast<const E *>(nullptr)),
                            index < names.size() ? names[index] : std::string_view("?"));
}

template <typename E> std::optional<E> enumFromName(QStringView name) {
  const auto names = enumNames<E>();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (name == QLatin1StringView(names[i].data(), qsizetype(names[i].size())))
      return static_cast<E>(i);
  return std::nullopt;
}

template <typename E> std::vector<E> enumValues() {
  std::vector<E> values;
  for (std::size_t i = 0; i < enumNames<E>().size(); ++i)
    values.push_back(static_cast<E>(i));
  return values;
}

} // namespace tarnwick
