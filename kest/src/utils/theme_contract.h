#pragma once

// The operations every component theme shares, produced from one field list.
//
/* A component theme is written as an X-macro list of its fields in
   declaration order, each as F(type, name, kind), and one KEST_THEME line:

     #define KEST_CARD_THEME_FIELDS(F)     \
       F(EdgeInsets, padding, insets)      \
       F(Color, backgroundColor, colour)   \
       F(KestBorder::Ptr, border, border)  \
       F(ShadowList, shadows, shadows)     \
       F(double, gap, number)
     KEST_THEME(KestCardTheme, KEST_CARD_THEME_FIELDS)
*/
// Every field is optional: a value type T is stored as std::optional<T>; a
// shared record or list (std::shared_ptr<const T>) is stored as is, null
// meaning absent. KEST_THEME declares the aggregate `KestCardThemeFields`
// (also the copyWith patch, so `theme->copyWith({.gap = 8})`) and the final
// record `KestCardTheme`, always held as `KestCardTheme::Ptr`
// (std::shared_ptr<const KestCardTheme>), with create, copyWith, merge,
// static lerp, == and hash.
//
// Rules per field, from its stored type and its kind:
//  - merge: a record or value with a `merge` of its own (borders,
//    decorations, text styles, nested themes) is merged when this side has
//    it; every other field takes the other's value when set.
//  - lerp: by the kind word, see namespace `kind` below.
//  - ==: values by their own equality, records by value, lists (shared
//    std::vector) by identity.
#include "kest/src/utils/hash.h"
#include "kest/src/utils/lerp.h"

#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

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

template <class S> S fieldMerge(const S &mine, const S &other) {
  if constexpr (IsSharedPtr<S>::value && !IsSharedList<S>::value &&
                requires { mine->merge(other); })
    return mine ? mine->merge(other) : other;
  else if constexpr (requires(const typename OptionalValue<S>::type &v) { v.merge(v); })
    return mine && other ? S(mine->merge(*other)) : (other ? other : mine);
  else
    return other ? other : mine;
}

// The interpolation kinds. Each maps (a, b, t) of one stored type to a
// result of that type.
namespace kind {

struct step {
  template <class S> static S lerp(const S &a, const S &b, double t) { return lerpStep(a, b, t); }
};
// Lists of shadows switch whole, like step.
struct shadows : step {};
// Every theme the system builds holds the same value; interpolates as step.
struct fixed : step {};
struct first {
  template <class S> static S lerp(const S &a, const S &, double) { return a; }
};
struct second {
  template <class S> static S lerp(const S &, const S &b, double) { return b; }
};
struct number {
  static std::optional<double> lerp(const std::optional<double> &a,
                                    const std::optional<double> &b, double t) {
    return lerpDouble(a, b, t);
  }
};
struct duration {
  static std::optional<Duration> lerp(const std::optional<Duration> &a,
                                      const std::optional<Duration> &b, double t) {
    return lerpDuration(a, b, t);
  }
};
// The value type's own static lerp(a, b, t) over optionals or records.
struct own {
  template <class S> static S lerp(const S &a, const S &b, double t) {
    if constexpr (IsSharedPtr<S>::value)
      return std::remove_const_t<typename S::element_type>::lerp(a, b, t);
    else
      return OptionalValue<S>::type::lerp(a, b, t);
  }
};
struct colour : own {};
struct textStyle : own {};
struct insets : own {};
struct radii : own {};
struct constraints : own {};
struct alignment : own {};
struct size : own {};
struct offset : own {};
struct shape : own {};
struct boxBorder : own {};
struct image : own {};
struct decoration : own {};
struct border : own {};
struct borderSide : own {};
struct position : own {};
struct theme : own {};
struct colorScheme : own {};
struct textTheme : own {};
struct breakpoints : own {};

} // namespace kind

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
#define KEST_CONTRACT_PATCH(Type, name, Kind)                                                  \
  if (kestPatch.name)                                                                          \
    kestOut.name = kestPatch.name;
#define KEST_CONTRACT_MERGE(Type, name, Kind)                                                  \
  kestOut.name = ::kest::contract::fieldMerge(kestA.name, kestB.name);
#define KEST_CONTRACT_LERP(Type, name, Kind)                                                   \
  kestOut.name = ::kest::contract::kind::Kind::lerp(kestA.name, kestB.name, kestT);
#define KEST_CONTRACT_EQ(Type, name, Kind) &&::kest::contract::fieldEquals(name, kestOther.name)
#define KEST_CONTRACT_HASH(Type, name, Kind)                                                   \
  kestSeed = ::kest::hashCombine(kestSeed, ::kest::contract::fieldHash(name));

// The field aggregate with the field-by-field operations. Records with
// exceptions to the contract (KestBorder, KestDecoration) build on this.
#define KEST_THEME_FIELDS(Name, FIELDS)                                                        \
  struct Name##Fields {                                                                        \
    FIELDS(KEST_CONTRACT_DECL)                                                                 \
    Name##Fields patched(const Name##Fields &kestPatch) const {                                \
      Name##Fields kestOut = *this;                                                            \
      FIELDS(KEST_CONTRACT_PATCH)                                                              \
      return kestOut;                                                                          \
    }                                                                                          \
    static Name##Fields merged(const Name##Fields &kestA, const Name##Fields &kestB) {         \
      Name##Fields kestOut;                                                                    \
      FIELDS(KEST_CONTRACT_MERGE)                                                              \
      return kestOut;                                                                          \
    }                                                                                          \
    static Name##Fields lerped(const Name##Fields &kestA, const Name##Fields &kestB,           \
                               double kestT) {                                                 \
      Name##Fields kestOut;                                                                    \
      FIELDS(KEST_CONTRACT_LERP)                                                               \
      return kestOut;                                                                          \
    }                                                                                          \
    bool fieldsEqual(const Name##Fields &kestOther) const {                                    \
      return true FIELDS(KEST_CONTRACT_EQ);                                                    \
    }                                                                                          \
    std::size_t fieldsHash(std::size_t kestSeed) const {                                       \
      FIELDS(KEST_CONTRACT_HASH)                                                               \
      return kestSeed;                                                                         \
    }                                                                                          \
  };

// A component theme: the field aggregate and the record with the contract.
#define KEST_THEME(Name, FIELDS)                                                               \
  KEST_THEME_FIELDS(Name, FIELDS)                                                              \
  class Name final : public Name##Fields, public std::enable_shared_from_this<Name> {         \
  public:                                                                                      \
    using Fields = Name##Fields;                                                               \
    using Ptr = std::shared_ptr<const Name>;                                                   \
    Name(::kest::contract::Key<Name>, Fields fields) : Fields(std::move(fields)) {}           \
    static Ptr create(Fields fields = {}) {                                                    \
      return std::make_shared<const Name>(::kest::contract::Key<Name>(), std::move(fields));  \
    }                                                                                          \
    Ptr copyWith(const Fields &patch) const { return create(patched(patch)); }                 \
    Ptr merge(const Ptr &other) const {                                                        \
      if (!other || other.get() == this)                                                       \
        return shared_from_this();                                                             \
      return create(merged(*this, *other));                                                    \
    }                                                                                          \
    static Ptr lerp(const Ptr &a, const Ptr &b, double t) {                                    \
      return ::kest::contract::lerpRecords(a, b, t, [&] { return create(lerped(*a, *b, t)); }); \
    }                                                                                          \
    bool operator==(const Name &other) const { return this == &other || fieldsEqual(other); } \
    std::size_t hash() const { return fieldsHash(::kest::hashOfType<Name>()); }               \
  };
