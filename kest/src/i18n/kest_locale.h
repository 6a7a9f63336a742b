#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "core/util/enum.h"

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kest {

class KestLocalizationsData;

// The kit's 82 locales: English first, then the others by language code. The
// name is the language code, except `icelandic` ("is") and `or_` ("or", whose
// text form stays "KestLocale.or"). tarnwick::enumName gives "icelandic" and
// "or", toString "KestLocale.icelandic".
#define KEST_LOCALE(V)                                                                         \
  V(en) V(af) V(am) V(ar) V(as) V(az) V(be) V(bg) V(bn) V(bo) V(bs) V(ca) V(cs) V(cy) V(da)    \
  V(de) V(el) V(es) V(et) V(eu) V(fa) V(fi) V(fil) V(fr) V(ga) V(gl) V(gsw) V(gu) V(he) V(hi)  \
  V(hr) V(hu) V(hy) V(id) V(icelandic) V(it) V(ja) V(ka) V(kk) V(km) V(kn) V(ko) V(ky) V(lo)   \
  V(lt) V(lv) V(mk) V(ml) V(mn) V(mr) V(ms) V(my) V(nb) V(ne) V(nl) V(no) V(or_) V(pa) V(pl)   \
  V(ps) V(pt) V(ro) V(ru) V(si) V(sk) V(sl) V(sq) V(sr) V(sv) V(sw) V(ta) V(te) V(th) V(tl)    \
  V(tr) V(ug) V(uk) V(ur) V(uz) V(vi) V(zh) V(zu)
TARNWICK_ENUM(KestLocale, KEST_LOCALE)

inline constexpr int kestLocaleCount = 82;
static_assert(tarnwick::enumNames<KestLocale>().size() == kestLocaleCount);

// All values in declaration order.
const std::array<KestLocale, kestLocaleCount> &kestLocaleValues();

inline int kestLocaleIndex(KestLocale locale) { return static_cast<int>(locale); }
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
  void loaded(kest::KestLocale locale);

private:
  KestLocaleUnits() = default;

  enum class State { notLoaded, loading, loaded };
  std::array<State, kestLocaleCount> _states{};
  std::array<QTimer *, kestLocaleCount> _loadings{};
};

} // namespace kest
