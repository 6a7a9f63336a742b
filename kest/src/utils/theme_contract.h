#pragma once

// The operations every component theme shares, produced from one field list.
//
/* A component theme is an X-macro list of its fields in declaration order,
   each as F(type, name, kind). The header declares, the source defines:

     // card.h
     #define KEST_CARD_THEME_FIELDS(F)     \
       F(EdgeInsets, padding, insets)      \
       F(Color, backgroundColor, colour)   \
       F(KestBorder::Ptr, border, border)  \
       F(ShadowList, shadows, shadows)     \
       F(double, gap, number)
     KEST_THEME(KestCardTheme, KEST_CARD_THEME_FIELDS)

     // card.cpp, in namespace kest like the declaration
     KEST_THEME_DEFINE(KestCardTheme, KEST_CARD_THEME_FIELDS)
*/
// Every field is optional: a value type T is stored as std::optional<T>; a
// shared record or list (std::shared_ptr<const T>) is stored as is, null
// meaning absent. KEST_THEME declares the aggregate `KestCardThemeFields`
// (also the copyWith patch, so `theme->copyWith({.gap = 8})`) and the final
// record `KestCardTheme`, always held as `KestCardTheme::Ptr`
// (std::shared_ptr<const KestCardTheme>), with create, copyWith, merge,
// static lerp, == and hash. Their bodies are compiled once, in the source
// that holds KEST_THEME_DEFINE, not in every user of the header.
//
// Rules per field, all from its kind (namespace `kind` below):
//  - the field's type must be the kind's type, else the header fails to
//    compile;
//  - merge: the kinds decoration, border, textStyle and theme merge this
//    side's value with the other's when this side has one; every other kind
//    takes the other's value when set;
//  - lerp: the kind's interpolation;
//  - ==: values by their own equality, records by value, lists (shared
//    std::vector) by identity.
#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace kest {

// The types the kinds name. Each is defined in its own header, which the
// record's header includes for the fields it declares.
class Color;
struct EdgeInsets;
struct BorderRadius;
struct BoxConstraints;
struct Alignment;
struct Size;
struct Offset;
struct ShapeBorder;
struct BoxBorder;
struct DecorationImage;
struct TextStyle;
struct BoxShadow;
struct KestBorderSide;
struct KestPosition;
class KestBorder;
class KestDecoration;
class KestColorScheme;
class KestTextTheme;
class KestBreakpoints;

} // namespace kest

namespace kest::contract {

template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T> struct IsSharedList : std::false_type {};
template <class T> struct IsSharedList<std::shared_ptr<const std::vector<T>>> : std::true_type {};

template <class T> struct StorageOf { using type = std::optional<T>; };
template <class T> struct StorageOf<std::shared_ptr<T>> { using type = std::shared_ptr<T>; };
// How a field of type T is stored.
template <class T> using Opt = typename StorageOf<T>::type;

template <class T> struct OptionalValue {};
template <class T> struct OptionalValue<std::optional<T>> { using type = T; };

// The type whose static lerp interpolates a field of type T.
template <class T> struct LerpOwner { using type = T; };
template <class T> struct LerpOwner<std::shared_ptr<T>> { using type = std::remove_const_t<T>; };

// A value with `static std::optional<T> lerp(a, b, t)`, or a shared record
// with `static Ptr lerp(a, b, t)`.
template <class T>
concept HasOwnLerp = requires(const Opt<T> &v) {
  { LerpOwner<T>::type::lerp(v, v, 0.0) } -> std::convertible_to<Opt<T>>;
};

template <class S> S ownLerp(const S &a, const S &b, double t) {
  if constexpr (IsSharedPtr<S>::value)
    return LerpOwner<S>::type::lerp(a, b, t);
  else
    return OptionalValue<S>::type::lerp(a, b, t);
}

// The interpolation kinds. Each names the field type it accepts
// (`accepts<T>`), maps (a, b, t) of the stored type to a result of that type
// (`lerp`) and says whether a merge combines two set values (`merges`).
namespace kind {

namespace detail {

template <class T> struct Exactly {
  template <class U> static constexpr bool accepts = std::is_same_v<U, T>;
};
struct AnyType {
  template <class U> static constexpr bool accepts = true;
};
// The value's or record's own lerp.
template <class T, bool Merges = false> struct Own : Exactly<T> {
  static constexpr bool merges = Merges;
  static Opt<T> lerp(const Opt<T> &a, const Opt<T> &b, double t) { return ownLerp(a, b, t); }
};
template <class Accepted> struct Step : Accepted {
  static constexpr bool merges = false;
  template <class S> static S lerp(const S &a, const S &b, double t) { return lerpStep(a, b, t); }
};

} // namespace detail

// Enumerations, booleans, icons, anchors, hover strategies, effect lists and
// every other list: the second value from t = 0.5 on.
struct step : detail::Step<detail::AnyType> {};
// Every theme the system builds holds the same value; interpolates as step.
struct fixed : detail::Step<detail::AnyType> {};
// Lists of shadows switch whole, like step.
struct shadows : detail::Step<detail::Exactly<std::shared_ptr<const std::vector<BoxShadow>>>> {};
struct first : detail::AnyType {
  static constexpr bool merges = false;
  template <class S> static S lerp(const S &a, const S &, double) { return a; }
};
struct second : detail::AnyType {
  static constexpr bool merges = false;
  template <class S> static S lerp(const S &, const S &b, double) { return b; }
};
struct number : detail::Exactly<double> {
  static constexpr bool merges = false;
  static std::optional<double> lerp(const std::optional<double> &a,
                                    const std::optional<double> &b, double t) {
    return lerpDouble(a, b, t);
  }
};
struct duration : detail::Exactly<Duration> {
  static constexpr bool merges = false;
  static std::optional<Duration> lerp(const std::optional<Duration> &a,
                                      const std::optional<Duration> &b, double t) {
    return lerpDuration(a, b, t);
  }
};
struct colour : detail::Own<Color> {};
struct textStyle : detail::Own<TextStyle, true> {};
struct insets : detail::Own<EdgeInsets> {};
struct radii : detail::Own<BorderRadius> {};
struct constraints : detail::Own<BoxConstraints> {};
struct alignment : detail::Own<Alignment> {};
struct size : detail::Own<Size> {};
struct offset : detail::Own<Offset> {};
struct shape : detail::Own<ShapeBorder> {};
struct boxBorder : detail::Own<BoxBorder> {};
struct image : detail::Own<DecorationImage> {};
struct decoration : detail::Own<std::shared_ptr<const KestDecoration>, true> {};
struct border : detail::Own<std::shared_ptr<const KestBorder>, true> {};
struct borderSide : detail::Own<KestBorderSide> {};
struct position : detail::Own<KestPosition> {};
struct colorScheme : detail::Own<std::shared_ptr<const KestColorScheme>> {};
struct textTheme : detail::Own<std::shared_ptr<const KestTextTheme>> {};
struct breakpoints : detail::Own<std::shared_ptr<const KestBreakpoints>> {};
} // namespace kind

// The types that have a kind of their own: every kind above that names one
// type (a new one is added here too).
template <class T>
inline constexpr bool hasNamedKind =
    kind::shadows::accepts<T> || kind::number::accepts<T> || kind::duration::accepts<T> ||
    kind::colour::accepts<T> || kind::textStyle::accepts<T> || kind::insets::accepts<T> ||
    kind::radii::accepts<T> || kind::constraints::accepts<T> || kind::alignment::accepts<T> ||
    kind::size::accepts<T> || kind::offset::accepts<T> || kind::shape::accepts<T> ||
    kind::boxBorder::accepts<T> || kind::image::accepts<T> || kind::decoration::accepts<T> ||
    kind::border::accepts<T> || kind::borderSide::accepts<T> || kind::position::accepts<T> ||
    kind::colorScheme::accepts<T> || kind::textTheme::accepts<T> ||
    kind::breakpoints::accepts<T>;

// A nested component theme: a shared record that merges, interpolates,
// compares and hashes itself, other than the records with kinds of their own.
template <class T>
concept ThemeRecordPtr =
    IsSharedPtr<T>::value && !IsSharedList<T>::value && !hasNamedKind<T> && HasOwnLerp<T> &&
    requires(const typename T::element_type &r, const T &p) {
      { r.merge(p) } -> std::convertible_to<T>;
      { r.hash() } -> std::convertible_to<std::size_t>;
      { r == r } -> std::convertible_to<bool>;
    };

// A value type with its own lerp and no kind of its own.
template <class T>
concept OwnKindType = !hasNamedKind<T> && HasOwnLerp<T> && !ThemeRecordPtr<T>;

namespace kind {

// A nested component theme, by its own merge and lerp.
struct theme {
  template <class U> static constexpr bool accepts = ThemeRecordPtr<U>;
  static constexpr bool merges = true;
  template <class S> static S lerp(const S &a, const S &b, double t) { return ownLerp(a, b, t); }
};
// Another value type with its own lerp and no kind of its own; replaced by
// a merge.
struct own {
  template <class U> static constexpr bool accepts = OwnKindType<U>;
  static constexpr bool merges = false;
  template <class S> static S lerp(const S &a, const S &b, double t) { return ownLerp(a, b, t); }
};

} // namespace kind

template <class S> bool fieldEquals(const S &a, const S &b) {
  if constexpr (IsSharedList<S>::value)
    return a == b;
  else if constexpr (IsSharedPtr<S>::value)
    return a == b || (a && b && *a == *b);
  else
    return a == b;
}

template <class S> std::size_t fieldHash(const S &v) {
  if constexpr (IsSharedList<S>::value)
    return std::hash<const void *>{}(v.get());
  else if constexpr (IsSharedPtr<S>::value)
    return v ? v->hash() : kAbsentHash;
  else
    return v ? hashValue(*v) : kAbsentHash;
}

template <class Kind, class S> S fieldMerge(const S &mine, const S &other) {
  if constexpr (!Kind::merges)
    return other ? other : mine;
  else if constexpr (IsSharedPtr<S>::value)
    return mine ? mine->merge(other) : other;
  else
    return mine && other ? S(mine->merge(*other)) : (other ? other : mine);
}

// The shared first step of record interpolation: the same object gives a;
// an absent side gives the other only at its own end of t.
template <class P, class Make> P lerpRecords(const P &a, const P &b, double t, Make make) {
  if (a == b)
    return a;
  if (!a)
    return t == 1.0 ? b : nullptr;
  if (!b)
    return t == 0.0 ? a : nullptr;
  return make();
}

template <class R, class F> class FlaggedRecord;

// Lets a record's constructor be public (for make_shared) yet callable only
// by the record itself.
template <class R> class Key {
  friend R;
  template <class, class> friend class FlaggedRecord;
  Key() = default;
};

// The base of the records whose leading flag acts (KestBorder,
// KestDecoration): canMerge false makes a merge answer the record whole. The
// record adds merge, lerp, == and hash around the field-wise operations.
template <class R, class F>
class FlaggedRecord : public F, public std::enable_shared_from_this<R> {
public:
  using Fields = F;
  using Ptr = std::shared_ptr<const R>;

  FlaggedRecord(Key<R>, F fields, bool canMerge) : F(std::move(fields)), canMerge(canMerge) {}
  static Ptr create(F fields = {}, bool canMerge = true) {
    return std::make_shared<const R>(Key<R>(), std::move(fields), canMerge);
  }

  const bool canMerge;
};

} // namespace kest::contract

#define KEST_CONTRACT_DECL(Type, name, Kind) ::kest::contract::Opt<Type> name{};
#define KEST_CONTRACT_CHECK(Type, name, Kind)                                                  \
  static_assert(::kest::contract::kind::Kind::accepts<Type>,                                   \
                "theme field '" #name "': type " #Type " is not the type of kind '" #Kind "'");
#define KEST_CONTRACT_PATCH(Type, name, Kind)                                                  \
  if (kestPatch.name)                                                                          \
    kestOut.name = kestPatch.name;
#define KEST_CONTRACT_MERGE(Type, name, Kind)                                                  \
  kestOut.name = ::kest::contract::fieldMerge<::kest::contract::kind::Kind>(kestA.name,        \
                                                                            kestB.name);
#define KEST_CONTRACT_LERP(Type, name, Kind)                                                   \
  kestOut.name = ::kest::contract::kind::Kind::lerp(kestA.name, kestB.name, kestT);
#define KEST_CONTRACT_EQ(Type, name, Kind) &&::kest::contract::fieldEquals(name, kestOther.name)
#define KEST_CONTRACT_HASH(Type, name, Kind)                                                   \
  kestSeed = ::kest::hashCombine(kestSeed, ::kest::contract::fieldHash(name));

// The field aggregate with the field-by-field operations, declared. Records
// with exceptions to the contract (KestBorder, KestDecoration) build on this
// and define it with KEST_THEME_FIELDS_DEFINE.
#define KEST_THEME_FIELDS(Name, FIELDS)                                                        \
  struct Name##Fields {                                                                        \
    FIELDS(KEST_CONTRACT_DECL)                                                                 \
    FIELDS(KEST_CONTRACT_CHECK)                                                                \
    Name##Fields patched(const Name##Fields &patch) const;                                     \
    static Name##Fields merged(const Name##Fields &a, const Name##Fields &b);                  \
    static Name##Fields lerped(const Name##Fields &a, const Name##Fields &b, double t);        \
    bool fieldsEqual(const Name##Fields &other) const;                                         \
    std::size_t fieldsHash(std::size_t seed) const;                                            \
  };

#define KEST_THEME_FIELDS_DEFINE(Name, FIELDS)                                                 \
  Name##Fields Name##Fields::patched(const Name##Fields &kestPatch) const {                    \
    Name##Fields kestOut = *this;                                                              \
    FIELDS(KEST_CONTRACT_PATCH)                                                                \
    return kestOut;                                                                            \
  }                                                                                            \
  Name##Fields Name##Fields::merged(const Name##Fields &kestA, const Name##Fields &kestB) {    \
    Name##Fields kestOut;                                                                      \
    FIELDS(KEST_CONTRACT_MERGE)                                                                \
    return kestOut;                                                                            \
  }                                                                                            \
  Name##Fields Name##Fields::lerped(const Name##Fields &kestA, const Name##Fields &kestB,      \
                                    double kestT) {                                            \
    Name##Fields kestOut;                                                                      \
    FIELDS(KEST_CONTRACT_LERP)                                                                 \
    return kestOut;                                                                            \
  }                                                                                            \
  bool Name##Fields::fieldsEqual(const Name##Fields &kestOther) const {                        \
    return true FIELDS(KEST_CONTRACT_EQ);                                                      \
  }                                                                                            \
  std::size_t Name##Fields::fieldsHash(std::size_t kestSeed) const {                           \
    FIELDS(KEST_CONTRACT_HASH)                                                                 \
    return kestSeed;                                                                           \
  }

// A component theme: the field aggregate and the record with the contract,
// declared. Further arguments are member declarations of the record.
#define KEST_THEME(Name, FIELDS, ...)                                                          \
  KEST_THEME_FIELDS(Name, FIELDS)                                                              \
  class Name final : public Name##Fields, public std::enable_shared_from_this<Name> {         \
  public:                                                                                      \
    using Fields = Name##Fields;                                                               \
    using Ptr = std::shared_ptr<const Name>;                                                   \
    Name(::kest::contract::Key<Name>, Fields fields);                                          \
    static Ptr create(Fields fields = {});                                                     \
    Ptr copyWith(const Fields &patch) const;                                                   \
    Ptr merge(const Ptr &other) const;                                                         \
    static Ptr lerp(const Ptr &a, const Ptr &b, double t);                                     \
    bool operator==(const Name &other) const;                                                  \
    std::size_t hash() const;                                                                  \
    __VA_ARGS__                                                                                \
  };

// The component theme's operations, in its source file.
#define KEST_THEME_DEFINE(Name, FIELDS)                                                        \
  KEST_THEME_FIELDS_DEFINE(Name, FIELDS)                                                       \
  Name::Name(::kest::contract::Key<Name>, Fields fields) : Fields(std::move(fields)) {}        \
  Name::Ptr Name::create(Fields fields) {                                                      \
    return std::make_shared<const Name>(::kest::contract::Key<Name>(), std::move(fields));    \
  }                                                                                            \
  Name::Ptr Name::copyWith(const Fields &patch) const { return create(patched(patch)); }       \
  Name::Ptr Name::merge(const Ptr &other) const {                                              \
    if (!other || other.get() == this)                                                         \
      return shared_from_this();                                                               \
    return create(merged(*this, *other));                                                      \
  }                                                                                            \
  Name::Ptr Name::lerp(const Ptr &a, const Ptr &b, double t) {                                 \
    return ::kest::contract::lerpRecords(a, b, t, [&] { return create(lerped(*a, *b, t)); });  \
  }                                                                                            \
  bool Name::operator==(const Name &other) const { return this == &other || fieldsEqual(other); } \
  std::size_t Name::hash() const { return fieldsHash(::kest::hashOfType<Name>()); }
