/*
 * Makes the data object of a locale and serves the English texts from the base class.
 * makeLocalizationsData uses the enum value as an index into a table of factory functions, one per
 * locale. Construction installs only the lookup function; the input group and the root are filled
 * in on first read.
 */
#include "kest/src/i18n/localizations_data.h"

#include <array>
#include <utility>

namespace kest {

KestLocalizationsData::KestLocalizationsData() {
  _meta.flatMapFunction = detail::kestFlatLookup(KestLocale::en);
}

const KestLocalizationsData_input_en &KestLocalizationsData::input() const {
  root();
  if (!_input)
    _input = std::make_unique<KestLocalizationsData_input_en>();
  return *_input;
}

std::optional<QString> KestLocalizationsData::operator[](QStringView key) const {
  return meta().flatMapFunction(key);
}

const KestLocalizationsData &KestLocalizationsData::root() const {
  if (!_root)
    _root = this;
  return *_root;
}

namespace detail {

struct KestLocalizationsDataFactory {
  using Factory = std::shared_ptr<KestLocalizationsData> (*)();

  template <std::size_t Index>
  static std::shared_ptr<KestLocalizationsData> make() {
    // Index 0 must not instantiate KestLocalizationsDataFor, whose static_assert rejects English.
    // The other objects need a plain new, because their private constructor is open to this friend
    // but not to std::make_shared.
    if constexpr (Index == 0)
      return std::make_shared<KestLocalizationsData>();
    else
      return std::shared_ptr<KestLocalizationsData>(
          new KestLocalizationsDataFor<static_cast<KestLocale>(Index)>());
  }

  template <std::size_t... Index>
  static constexpr std::array<Factory, sizeof...(Index)> all(std::index_sequence<Index...>) {
    return {&make<Index>...};
  }
};

std::shared_ptr<KestLocalizationsData> makeLocalizationsData(KestLocale locale) {
  static constexpr auto factories =
      KestLocalizationsDataFactory::all(std::make_index_sequence<kestLocaleCount>());
  return factories[kestLocaleIndex(locale)]();
}

} // namespace detail
} // namespace kest
