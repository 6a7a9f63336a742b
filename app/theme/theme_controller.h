#pragma once

#include "app/platform/preferences/preferences_store.h"
#include "kest/src/utils/enums.h"

#include <QObject>

#include <qcorotask.h>

namespace tarnwick {

// The user's appearance choice (light, dark or follow the desktop), kept in
// the preferences under "theme_mode".
class ThemeController : public QObject {
  Q_OBJECT
public:
  explicit ThemeController(PreferencesOpener opener = {}, QObject *parent = nullptr);

  kest::ThemeMode mode() const { return _mode; }

  // Reads the stored choice; notifies also when it did not change. Store
  // failures reach the awaiter.
  QCoro::Task<> load();
  // Notifies at once, then stores; a failed write keeps the new mode for
  // this run and reaches the awaiter.
  QCoro::Task<> setMode(kest::ThemeMode mode);

signals:
  void changed();

private:
  std::shared_ptr<PreferencesStore> store() const;
  PreferencesOpener _opener;
  kest::ThemeMode _mode = kest::ThemeMode::system;
};

} // namespace tarnwick
