#pragma once

// The desktop's light or dark setting. Qt 6.4 has no colour-scheme API, so
// on Linux it is read from the desktop portal's settings and followed
// through their change signal; elsewhere, and whenever the portal cannot
// answer, it is light.

#include "kest/src/utils/enums.h"

#include <QObject>

class QDBusMessage;

namespace kest {

class KestPlatformBrightness : public QObject {
  Q_OBJECT
public:
  enum class Source {
    portal, // asks the desktop portal at once
    manual, // only what `report` is told (tests)
  };

  explicit KestPlatformBrightness(Source source = Source::portal, QObject *parent = nullptr);
  ~KestPlatformBrightness() override;

  // The process's one instance, asking the portal when first used.
  static KestPlatformBrightness *instance();

  // Light until the first answer.
  Brightness brightness() const { return _brightness; }
  bool isReady() const { return _ready; }

  // An answer: the first signals `ready` only, later ones `changed` when
  // they differ.
  void report(Brightness brightness);

signals:
  void changed(Brightness brightness);
  // Once, at the first answer.
  void ready();

private slots:
  void onSettingChanged(const QDBusMessage &message);

private:
  void ask();

  Brightness _brightness = Brightness::light;
  bool _ready = false;
};

} // namespace kest
