#include "kest/src/i18n/localization_scope.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include <exception>

Q_LOGGING_CATEGORY(kestI18nLog, "tarnwick.kest.i18n")

namespace tarnwick {

KestLocalizationScope::KestLocalizationScope(QWidget *host) : QObject(host) {}

KestLocalizationScope *KestLocalizationScope::of(const QWidget *widget) {
  return widget ? widget->findChild<KestLocalizationScope *>(QString(), Qt::FindDirectChildrenOnly)
                : nullptr;
}

void KestLocalizationScope::setLocale(const UiLocale &locale) {
  if (_locale == locale)
    return;
  _locale = locale;
  if (_delegate.isSupported(locale))
    loadTexts(locale, ++_generation);
}

QCoro::Task<> KestLocalizationScope::loadTexts(UiLocale locale, quint64 generation) {
  QPointer<KestLocalizationScope> self(this);
  try {
    auto texts = co_await _delegate.load(locale);
    if (!self || generation != _generation)
      co_return;
    _localizations = std::move(texts);
    emit changed();
  } catch (const std::exception &error) {
    // Nobody awaits this load; keep the previous texts.
    qCWarning(kestI18nLog) << "Loading the kit's texts for" << locale.toString()
                           << "failed:" << error.what();
  }
}

} // namespace tarnwick
