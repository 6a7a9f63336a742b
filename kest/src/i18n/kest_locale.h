#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarnwick {

class KestLocalizationsData;

// The kit's 82 locales: English first, then the others by language code. The
// name is the language code, except `icelandic` ("is") and `or_` ("or", whose
// text form stays "KestLocale.or").
enum class KestLocale {
  en, af, am, ar, as, az, be, bg, bn, bo, bs, ca, cs, cy, da, de, el, es, et, eu, fa, fi,
  fil, fr, ga, gl, gsw, gu, he, hi, hr, hu, hy, id, icelandic, it, ja, ka, kk, km, kn, ko,
  ky, lo, lt, lv, mk, ml, mn, mr, ms, my, nb, ne, nl, no, or_, pa, pl, ps, pt, ro, ru, si,
  sk, sl, sq, sr, sv, sw, ta, te, th, tl, tr, ug, uk, ur, uz, vi, zh, zu,
};

inline constexpr int kestLocaleCount = 82;

// All values in declaration order.
const std::array<KestLocale, kestLocaleCount> &kestLocaleValues();

inline int kestLocaleIndex(KestLocale locale) { return static_cast<int>(locale); }
QString kestLocaleName(KestLocale locale);         // "icelandic", "or"
QString kestLocaleToString(KestLocale locale);     // "KestLocale.icelandic"
QString kestLocaleLanguageCode(KestLocale locale); // "is"
// No kit locale carries a script or a country.
inline std::optional<QString> kestLocaleScriptCode(KestLocale) { return std::nullopt; }
inline std::optional<QString> kestLocaleCountryCode(KestLocale) { return std::nullopt; }

// A new data object of the locale: English at once, any other locale after
// its unit has loaded (a later turn of the event loop, also when loaded).
QCoro::Task<std::shared_ptr<KestLocalizationsData>> build(KestLocale locale);

// A new data object made at once. Throws KestLocaleNotLoaded for a translated
// locale whose unit has not been loaded yet; never starts a loading.
std::shared_ptr<KestLocalizationsData> buildSync(KestLocale locale);

class KestLocaleNotLoaded : public std::runtime_error {
public:
  explicit KestLocaleNotLoaded(KestLocale locale);
  KestLocale locale() const { return _locale; }
  QString message() const { return QString::fromUtf8(what()); }

private:
  KestLocale _locale;
};

// The on-demand units of the translated locales. All texts are linked into
// the kit, so a loading costs one turn of the event loop; a locale stays
// loaded for the life of the process. English is always loaded.
class KestLocaleUnits : public QObject {
  Q_OBJECT
public:
  static KestLocaleUnits &instance();

  bool isLoaded(KestLocale locale) const;

  // Completes in a later turn once the unit is loaded; joins a loading
  // already in progress instead of starting another.
  QCoro::Task<> load(KestLocale locale);

signals:
  // A unit finished its one and only loading.
  void loaded(tarnwick::KestLocale locale);

private:
  KestLocaleUnits() = default;

  enum class State { notLoaded, loading, loaded };
  std::array<State, kestLocaleCount> _states{};
  std::array<QTimer *, kestLocaleCount> _loadings{};
};

} // namespace tarnwick
