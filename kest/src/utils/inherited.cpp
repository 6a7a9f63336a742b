#include "kest/src/utils/inherited.h"

#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/logging.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kest {
namespace {

const char kCycleWarned[] = "kestLogicalParentCycleWarned";

// Entry -> opener, as a weak link: an opener destroyed before its entry
// reads as none. A table, not a dynamic property: every lookup reads it at
// every step up the chain.
QHash<const QWidget *, QPointer<QWidget>> &openers() {
  static QHash<const QWidget *, QPointer<QWidget>> table;
  return table;
}

// Widget -> providers attached to it, in attachment order. Lookups read this
// table instead of searching each ancestor's children.
QHash<const QWidget *, std::vector<KestInherited *>> &providersByHost() {
  static QHash<const QWidget *, std::vector<KestInherited *>> table;
  return table;
}

bool isLogicalDescendant(const QWidget *widget, const QWidget *ancestor) {
  for (const QWidget *w = widget; w; w = logicalParent(w))
    if (w == ancestor)
      return true;
  return false;
}

// Whether `entry` lies on `opener`'s logical chain, so that linking them
// would close a loop. A loop made by re-parenting is walked only once.
bool closesCycle(const QWidget *entry, const QWidget *opener) {
  QSet<const QWidget *> seen;
  for (const QWidget *w = opener; w && !seen.contains(w); w = logicalParent(w)) {
    if (w == entry)
      return true;
    seen.insert(w);
  }
  return false;
}

// Widgets to refresh in the next turn, in one posted call. A posted event
// to each would make Qt search its whole queue as each of them is destroyed,
// and a screen's widgets often go together with its providers.
class LaterRefresh : public QObject {
public:
  static void add(const QPointer<QWidget> &widget) {
    static QPointer<LaterRefresh> instance;
    if (!instance)
      instance = new LaterRefresh(QCoreApplication::instance());
    instance->_pending.push_back(widget);
    if (instance->_pending.size() == 1)
      QMetaObject::invokeMethod(
          instance, [self = instance.data()] { self->run(); }, Qt::QueuedConnection);
  }

private:
  using QObject::QObject;
  void run() {
    for (const QPointer<QWidget> &widget : std::exchange(_pending, {}))
      if (widget)
        KestWidget::refreshSubtree(widget);
  }

  std::vector<QPointer<QWidget>> _pending;
};

} // namespace

QString typeName(const std::type_info &type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

QWidget *logicalParent(const QWidget *widget) {
  if (!widget)
    return nullptr;
  const auto &table = openers();
  if (!table.isEmpty())
    if (auto it = table.constFind(widget); it != table.constEnd() && *it)
      return it->data();
  return widget->parentWidget();
}

void setLogicalParent(QWidget *entry, QWidget *opener) {
  // Every lookup walks the chain: a loop would never end.
  if (closesCycle(entry, opener)) {
    if (!entry->property(kCycleWarned).toBool()) {
      entry->setProperty(kCycleWarned, true);
      qCWarning(kestUtilsLog).noquote()
          << QStringLiteral("Refused a %1 as the logical parent of a %2 that holds it: the link "
                            "would close a loop. The %2 keeps its old parent.")
                 .arg(QString::fromLatin1(opener->metaObject()->className()),
                      QString::fromLatin1(entry->metaObject()->className()));
    }
    return;
  }
  auto &table = openers();
  if (!table.contains(entry))
    QObject::connect(entry, &QObject::destroyed, [entry] { openers().remove(entry); });
  table.insert(entry, opener);
  KestWidget::refreshSubtree(entry);
}

KestInherited::KestInherited(QWidget *host) : QObject(host), _host(host) {
  providersByHost()[host].push_back(this);
}

// Not from the base constructor: there the provider's class is still
// KestInherited, no lookup matches it, and its value is not set yet.
void KestInherited::attached() { KestWidget::refreshSubtree(_host); }

KestInherited::~KestInherited() {
  auto &table = providersByHost();
  // As its host is destroyed the host reads as gone, but a provider is
  // still its child then: the parent is the key, with no search through
  // every host's providers (a screen's providers go together).
  const QObject *key = _host ? _host.data() : parent();
  auto it = table.find(static_cast<const QWidget *>(key));
  if (it != table.end() && std::find(it->begin(), it->end(), this) == it->end())
    it = table.end();
  if (it == table.end()) {
    // Moved away from a host already gone; find the entry by this provider.
    for (it = table.begin(); it != table.end(); ++it)
      if (std::find(it->begin(), it->end(), this) != it->end())
        break;
  }
  if (it != table.end()) {
    std::erase(*it, this);
    if (it->empty())
      table.erase(it);
  }
  // Dependants may be in the middle of their own destruction (the host's
  // children go together), so they refresh in a later turn, if still there.
  for (const auto &dependent : _dependents)
    if (dependent)
      LaterRefresh::add(dependent);
}

KestInherited *KestInherited::find(const QWidget *widget, const std::type_info &type) {
  const auto &table = providersByHost();
  for (const QWidget *w = widget; w; w = logicalParent(w)) {
    auto it = table.constFind(w);
    if (it == table.constEnd())
      continue;
    for (KestInherited *provider : *it)
      if (typeid(*provider) == type)
        return provider;
  }
  return nullptr;
}

void KestInherited::addDependent(const QWidget *widget) {
  if (widget)
    _dependents.insert(widget, const_cast<QWidget *>(widget));
}

void KestInherited::notifyDependents() {
  const auto dependents = std::exchange(_dependents, {});
  for (const auto &dependent : dependents) {
    // A widget moved out of the host's subtree follows its new provider only.
    if (!dependent || (_host && !isLogicalDescendant(dependent, _host)))
      continue;
    if (auto *kit = qobject_cast<KestWidget *>(dependent.data()))
      kit->dependenciesChanged();
    else
      dependent->update();
  }
}

KestProvider<KestProviderIndex> *KestIndexProvider::attach(QWidget *host, int index) {
  return new KestProvider<KestProviderIndex>(
      host, {index},
      [](const KestProviderIndex &previous, const KestProviderIndex &next) {
        return previous.index != next.index;
      });
}

} // namespace kest

#include "moc_inherited.cpp"
