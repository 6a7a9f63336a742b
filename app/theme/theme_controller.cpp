/*
 * Holds the appearance mode in memory and copies it to the preferences store, which is fetched
 * anew for each read or write. The mode is set before changed() goes out, so listeners already
 * read the new value.
 */
#include "app/theme/theme_controller.h"

namespace tarnwick {
using kest::ThemeMode;

namespace {
const QString kThemeModeKey = QStringLiteral("theme_mode");

QString modeName(ThemeMode mode) {
  switch (mode) {
  case ThemeMode::light:
    return QStringLiteral("light");
  case ThemeMode::dark:
    return QStringLiteral("dark");
  case ThemeMode::system:
    break;
  }
  // load() compares against these same words; an absent or unknown one reads back as system.
  return QStringLiteral("system");
}
} // namespace

ThemeController::ThemeController(PreferencesOpener opener, QObject *parent)
    : QObject(parent), _opener(std::move(opener)) {}

std::shared_ptr<PreferencesStore> ThemeController::store() const {
  return _opener ? _opener() : openPreferences();
}

QCoro::Task<> ThemeController::load() {
  const std::optional<QString> stored = store()->getString(kThemeModeKey);
  if (stored == QStringLiteral("light"))
    _mode = ThemeMode::light;
  else if (stored == QStringLiteral("dark"))
    _mode = ThemeMode::dark;
  else
    _mode = ThemeMode::system;
  emit changed();
  co_return;
}

QCoro::Task<> ThemeController::setMode(ThemeMode mode) {
  // Choosing the current mode neither notifies nor writes.
  if (mode == _mode)
    co_return;
  _mode = mode;
  emit changed();
  store()->setString(kThemeModeKey, modeName(mode));
  co_return;
}

} // namespace tarnwick

#include "moc_theme_controller.cpp"
