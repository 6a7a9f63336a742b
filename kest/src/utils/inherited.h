#pragma once

// Values a widget hands to its logical descendants: the theme, the default
// text style, the icon theme, texts and any `KestProvider<T>`.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace kest {

// The kit's error for a misused lookup.
class KestError : public std::runtime_error {
public:
  explicit KestError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The demangled name of a type ("int", "kest::TextStyle").
QString typeName(const std::type_info &type);

// An overlay entry's logical parent is the widget that opened it; every
// other widget's is its parent widget, and so is an entry's once its opener
// is gone. Setting it refreshes the entry's kit widgets. A link that would
// close a loop (an opener at or below the entry on the logical chain) is
// refused with one warning per entry, and the entry keeps its parent.
QWidget *logicalParent(const QWidget *widget);
void setLogicalParent(QWidget *entry, QWidget *opener);

// A value attached to a host widget, serving the host and its logical
// descendants. Lookups start at the widget itself and match the exact class,
// so a provider that reads the outer value attaches to an inner container.
class KestInherited : public QObject {
  Q_OBJECT
public:
  explicit KestInherited(QWidget *host);
  ~KestInherited() override;

  QWidget *host() const { return _host; }

  // The nearest provider of exactly `type` at or above `widget`.
  static KestInherited *find(const QWidget *widget, const std::type_info &type);
  template <class P> static P *find(const QWidget *widget) {
    return static_cast<P *>(find(widget, typeid(P)));
  }

  // `widget` is refreshed when this provider notifies, while it stays a
  // logical descendant of the host.
  void addDependent(const QWidget *widget);

protected:
  void notifyDependents();

private:
  QPointer<QWidget> _host;
  // Keyed by address for constant-time registration; the pointer tells a
  // live widget from a gone one at a reused address.
  QHash<const QWidget *, QPointer<QWidget>> _dependents;
};

// Looks `P` up for `widget`, registering it when `listen`.
template <class P> P *lookUp(const QWidget *widget, bool listen) {
  P *provider = KestInherited::find<P>(widget);
  if (provider && listen)
    provider->addDependent(widget);
  return provider;
}

// One value of type T for a subtree. Without `notifyUpdate` a new value
// refreshes nobody; with it, dependants refresh when it answers true for
// (previous, new).
template <class T> class KestProvider : public KestInherited {
public:
  using NotifyUpdate = std::function<bool(const T &previous, const T &next)>;

  KestProvider(QWidget *host, T data, NotifyUpdate notifyUpdate = {})
      : KestInherited(host), _data(std::move(data)), _notifyUpdate(std::move(notifyUpdate)) {}

  const T &data() const { return _data; }
  void setData(T data) {
    T previous = std::exchange(_data, std::move(data));
    if (_notifyUpdate && _notifyUpdate(previous, _data))
      notifyDependents();
  }

  static const T *maybeOf(const QWidget *widget, bool listen = true) {
    auto *provider = lookUp<KestProvider>(widget, listen);
    return provider ? &provider->_data : nullptr;
  }
  static const T &of(const QWidget *widget, bool listen = true) {
    if (const T *data = maybeOf(widget, listen))
      return *data;
    throw KestError(QStringLiteral("Could not find ") + typeName(typeid(T)) +
                    QStringLiteral(": no KestProvider of this type is among the widget's "
                                   "ancestors."));
  }

private:
  T _data;
  NotifyUpdate _notifyUpdate;
};

// `of` and `maybeOf` that never make the caller refresh.
template <class T> const T &read(const QWidget *widget) {
  return KestProvider<T>::of(widget, false);
}
template <class T> const T *maybeRead(const QWidget *widget) {
  return KestProvider<T>::maybeOf(widget, false);
}

// A provider of a value that either replaces the value above it or, made
// with `merging`, keeps its patch and lays it over the value above (T's
// `merge`). `Self` is the provider's own class, the one lookups match.
template <class T, class Self> class KestMergingProvider : public KestInherited {
public:
  KestMergingProvider(QWidget *host, T value, bool merging)
      : KestInherited(host), _value(std::move(value)), _merging(merging) {}

  const T &value() const { return _value; }
  void setValue(T value) {
    if (value == _value)
      return;
    _value = std::move(value);
    notifyDependents();
  }

  // The nearest value, merged over those above it; T{} without any. With
  // `listen`, every provider it reads refreshes `widget`.
  static T of(const QWidget *widget, bool listen = true) {
    return valueAt(widget, widget, listen);
  }

private:
  static T valueAt(const QWidget *start, const QWidget *dependent, bool listen) {
    auto *provider = KestInherited::find<Self>(start);
    if (!provider)
      return T{};
    if (listen)
      provider->addDependent(dependent);
    if (!provider->_merging)
      return provider->_value;
    return valueAt(logicalParent(provider->host()), dependent, listen).merge(provider->_value);
  }

  T _value;
  bool _merging;
};

struct KestProviderIndex {
  int index = 0;
};

// A provider of an item index that notifies only for another index.
struct KestIndexProvider {
  static KestProvider<KestProviderIndex> *attach(QWidget *host, int index);
};

} // namespace kest
