/*
 * Keeps the kit texts for one host widget and replaces them when its locale changes. setLocale
 * records the locale at once and starts a detached load under a new generation number. loadTexts
 * stores the result only if that number is still the latest, then emits changed before it notifies
 * the dependents.
 */
#include "kest/src/i18n/localization_scope.h"

#include "kest/src/utils/logging.h"

#include "core/async/async.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace kest {

KestLocalizationScope::KestLocalizationScope(QWidget *host) : KestInherited(host) { attached(); }

KestLocalizationScope *KestLocalizationScope::of(const QWidget *widget) {
  // Only a scope attached to `widget` itself.
  auto *scope = KestInherited::find<KestLocalizationScope>(widget);
  return scope && scope->host() == widget ? scope : nullptr;
}

void KestLocalizationScope::setLocale(const UiLocale &locale) {
  if (_locale == locale)
    return;
  _locale = locale;
  if (_delegate.isSupported(locale))
    tarnwick::detach(loadTexts(locale, ++_generation), QStringLiteral("Loading the kit's texts"));
}

QCoro::Task<> KestLocalizationScope::loadTexts(UiLocale locale, quint64 generation) {
  QPointer<KestLocalizationScope> self(this);
  try {
    auto texts = co_await _delegate.load(locale);
    // The scope can be destroyed while the load is suspended, so the guard is tested before
    // _generation is read. With loads 1 and 2 running, load 1 finds _generation at 2 and is
    // dropped.
    if (!self || generation != _generation)
      co_return;
    _localizations = std::move(texts);
    emit changed();
    notifyDependents();
  } catch (const std::exception &error) {
    // Nobody awaits this load; keep the previous texts.
    qCWarning(kestI18nLog) << "Loading the kit's texts for" << locale.toString()
                           << "failed:" << error.what();
  }
}

} // namespace kest

#include "moc_localization_scope.cpp"
