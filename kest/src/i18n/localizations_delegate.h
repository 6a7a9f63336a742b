#pragma once

#include "kest/src/i18n/kest_locale.h"
#include "kest/src/i18n/localizations_data.h"
#include "kest/src/i18n/ui_locale.h"

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

namespace kest {

// The kit's localisation delegate: loads the kit's texts for the locale the
// application settled on. Stateless; the kit root uses one constant instance.
class GlobalKestLocalizations {
public:
  // Every locale is served; one without a kit locale of its own gets English.
  bool isSupported(const UiLocale &) const { return true; }

  // The best kit locale for `locale`: exact language and country first (no
  // kit locale has a country, so this only matches a request without one),
  // then the language alone, else English. Codes compare exactly.
  static KestLocale resolve(const UiLocale &locale);

  // English completes before this returns, so the scope has texts in the
  // same turn; any other locale completes once its unit has loaded. A failed
  // loading fails the result; nothing is put in its place.
  QCoro::Task<std::shared_ptr<KestLocalizationsData>> load(UiLocale locale) const;

  // A new delegate instance never makes the scope load again.
  bool shouldReload(const GlobalKestLocalizations &) const { return false; }
};

class KestLocalizations {
public:
  // The kit texts of the nearest localisation scope at or above `context`;
  // a new English object when there is no scope or it holds no kit texts.
  // With `listen`, the scope's next texts refresh `context`.
  static std::shared_ptr<KestLocalizationsData> of(const QWidget *context, bool listen = true);
};

} // namespace kest
