/*
 * Picks the kit locale for a requested one, loads its data object and finds the texts a widget
 * should use. resolve ends in English when nothing matches, so load has a locale to build for any
 * request. KestLocalizations::of makes a fresh English object on each call that finds no loaded
 * texts.
 */
#include "kest/src/i18n/localizations_delegate.h"

#include "kest/src/i18n/localization_scope.h"

#include <QWidget>

namespace kest {

KestLocale GlobalKestLocalizations::resolve(const UiLocale &locale) {
  const auto &values = kestLocaleValues();
  for (KestLocale value : values)
    if (kestLocaleLanguageCode(value) == locale.languageCode() &&
        kestLocaleCountryCode(value) == locale.countryCode())
      return value;
  // For language "de" with country "AT" the first pass matches nothing, since nullopt differs from
  // "AT"; this pass returns de.
  for (KestLocale value : values)
    if (kestLocaleLanguageCode(value) == locale.languageCode())
      return value;
  return KestLocale::en;
}

QCoro::Task<std::shared_ptr<KestLocalizationsData>>
GlobalKestLocalizations::load(UiLocale locale) const {
  const KestLocale chosen = resolve(locale);
  if (chosen != KestLocale::en)
    co_return co_await build(chosen);
  co_return buildSync(KestLocale::en);
}

std::shared_ptr<KestLocalizationsData> KestLocalizations::of(const QWidget *context,
                                                            bool listen) {
  if (const auto *scope = lookUp<KestLocalizationScope>(context, listen))
    if (auto texts = scope->localizations())
      return texts;
  return std::make_shared<KestLocalizationsData>();
}

} // namespace kest
