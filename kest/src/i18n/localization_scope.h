#pragma once

#include "kest/src/i18n/localizations_data.h"
#include "kest/src/i18n/localizations_delegate.h"
#include "kest/src/i18n/ui_locale.h"
#include "kest/src/utils/inherited.h"

#include <memory>
#include <optional>

namespace kest {

// The localisation scope of a widget subtree: attached to its host widget,
// it asks the kit's delegate for the texts of its locale and keeps the object
// of the current locale. KestLocalizations::of finds the nearest one along
// the logical parent chain; new texts refresh the widgets that listen.
class KestLocalizationScope : public KestInherited {
  Q_OBJECT
public:
  explicit KestLocalizationScope(QWidget *host);

  // The scope attached to `widget` itself, if any.
  static KestLocalizationScope *of(const QWidget *widget);

  // Loads the kit's texts when the locale differs from the current one. The
  // previous texts stay until the new ones arrive; a superseded load is
  // dropped.
  void setLocale(const UiLocale &locale);
  const std::optional<UiLocale> &locale() const { return _locale; }

  // The kit's texts of the current locale; null until the first load ends.
  std::shared_ptr<KestLocalizationsData> localizations() const { return _localizations; }

signals:
  void changed();

private:
  QCoro::Task<> loadTexts(UiLocale locale, quint64 generation);

  GlobalKestLocalizations _delegate;
  std::optional<UiLocale> _locale;
  std::shared_ptr<KestLocalizationsData> _localizations;
  quint64 _generation = 0;
};

} // namespace kest
