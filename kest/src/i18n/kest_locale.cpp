#include "kest/src/i18n/kest_locale.h"

#include "kest/src/i18n/localizations_data.h"

#include <qcoro/qcorotimer.h>

#include <QTimer>

#include <chrono>

namespace kest {

namespace {

void checkLoaded(KestLocale locale) {
  if (!KestLocaleUnits::instance().isLoaded(locale))
    throw KestLocaleNotLoaded(locale);
}

} // namespace

const std::array<KestLocale, kestLocaleCount> &kestLocaleValues() {
  static const auto values = [] {
    std::array<KestLocale, kestLocaleCount> all{};
    for (int i = 0; i < kestLocaleCount; ++i)
      all[i] = static_cast<KestLocale>(i);
    return all;
  }();
  return values;
}

QString kestLocaleLanguageCode(KestLocale locale) {
  // "is" is not a usable value name; every other value is named by its code.
  return locale == KestLocale::icelandic ? QStringLiteral("is") : tarnwick::enumName(locale);
}

KestLocaleNotLoaded::KestLocaleNotLoaded(KestLocale locale)
    : std::runtime_error("The locale unit \"" + kestLocaleLanguageCode(locale).toStdString() +
                         "\" has not been loaded."),
      _locale(locale) {}

KestLocaleUnits &KestLocaleUnits::instance() {
  static KestLocaleUnits *units = new KestLocaleUnits; // lives as long as the process
  return *units;
}

bool KestLocaleUnits::isLoaded(KestLocale locale) const {
  return locale == KestLocale::en || _states[kestLocaleIndex(locale)] == State::loaded;
}

QCoro::Task<> KestLocaleUnits::load(KestLocale locale) {
  if (locale == KestLocale::en)
    co_return;
  const int i = kestLocaleIndex(locale);
  if (_states[i] == State::loaded) {
    // Loading stays asynchronous for a loaded unit too.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return;
  }
  if (_states[i] == State::notLoaded) {
    _states[i] = State::loading;
    // One timer per unit, fired once and kept: every waiter of this unit
    // awaits its single timeout, so a waiter never sees another unit's event.
    auto *loading = new QTimer(this);
    loading->setSingleShot(true);
    connect(loading, &QTimer::timeout, this, [this, locale, i] {
      _states[i] = State::loaded;
      emit loaded(locale);
    });
    _loadings[i] = loading;
    loading->start(0);
  }
  // Await the timer itself, not its timeout signal: a signal awaiter would
  // keep the signal's private tag argument, bound from a null pointer.
  co_await _loadings[i];
}

QCoro::Task<std::shared_ptr<KestLocalizationsData>> build(KestLocale locale) {
  if (locale != KestLocale::en) {
    co_await KestLocaleUnits::instance().load(locale);
    checkLoaded(locale);
  }
  co_return detail::makeLocalizationsData(locale);
}

std::shared_ptr<KestLocalizationsData> buildSync(KestLocale locale) {
  checkLoaded(locale);
  return detail::makeLocalizationsData(locale);
}

} // namespace kest

#include "moc_kest_locale.cpp"
