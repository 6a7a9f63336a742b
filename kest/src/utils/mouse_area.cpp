/*
 * Tells hover regions, on pointer events, whether the pointer is in them or in a region of the
 * same group. An area files itself with the nearest surface when shown and withdraws when hidden
 * or destroyed. The surface keeps weak pointers to the filed areas in one flat list and, for those
 * with a group id, in a list per group. The router hands it the widgets under the pointer; from
 * these it works out the areas hit, widens them to whole groups, and runs the exit handlers before
 * the enter handlers.
 */
#include "kest/src/utils/mouse_area.h"

#include <QEvent>

#include <algorithm>

namespace kest {
namespace {

template <class T> bool holds(const std::vector<QPointer<T>> &list, const T *item) {
  return std::any_of(list.begin(), list.end(), [item](const auto &p) { return p == item; });
}

template <class T> void addOnce(std::vector<QPointer<T>> &list, T *item) {
  if (!holds(list, item))
    list.emplace_back(item);
}

} // namespace

KestMouseArea::KestMouseArea(QWidget *parent) : KestSingleChildHost(nullptr, parent) {}

KestMouseArea::~KestMouseArea() { unfile(); }

void KestMouseArea::setGroupId(const QVariant &groupId) {
  if (groupId == _groupId)
    return;
  // Filed under the old group until now; the new one takes it from here.
  const bool wasRegistered = _registered;
  // Has to come before the id changes: the surface looks the group up through `groupId()`, and
  // under the new id it would leave the area in the old group.
  unfile();
  _groupId = groupId;
  if (wasRegistered || isVisible())
    file();
}

// Withdraws first, so a change of surface leaves no entry behind in the old one. Without a surface
// on the chain the area stays unregistered.
void KestMouseArea::file() {
  unfile();
  _registry = KestMouseAreaSurface::maybeOf(this);
  if (_registry) {
    _registry->registerMouseArea(this);
    _registered = true;
  }
}

// The weak pointer is null once the surface is gone; then only the flag is reset.
void KestMouseArea::unfile() {
  if (_registered && _registry)
    _registry->unregisterMouseArea(this);
  _registered = false;
}

bool KestMouseArea::event(QEvent *event) {
  switch (event->type()) {
  case QEvent::Show:
    file();
    break;
  case QEvent::Hide:
    unfile();
    break;
  case QEvent::Move:
  case QEvent::ParentChange:
    if (isVisible())
      file();
    break;
  default:
    break;
  }
  return KestSingleChildHost::event(event);
}

// `registry()` is null while unregistered, so an area shown before its surface existed is filed
// here too.
void KestMouseArea::refresh() {
  // A new logical parent may lead to another surface.
  if (isVisible() && KestMouseAreaSurface::maybeOf(this) != registry())
    file();
  KestSingleChildHost::refresh();
}

KestMouseAreaSurface::KestMouseAreaSurface(QWidget *root) : KestInherited(root) {
  KestPointerRouter::of(root)->addClient(
      this, [this](const KestPointerEvent &event, const QList<QWidget *> &path) {
        handleEvent(event, path);
      });
  // Areas shown before the surface came file now, from their refresh.
  attached();
}

// Weak pointers to the surface clear only in the QObject base, so the flag stops areas from
// calling back into it before then.
KestMouseAreaSurface::~KestMouseAreaSurface() {
  for (const auto &area : _areas)
    if (area)
      area->_registered = false;
}

KestMouseAreaSurface *KestMouseAreaSurface::maybeOf(const QWidget *widget) {
  return KestInherited::find<KestMouseAreaSurface>(widget);
}

// The pointer goes into a vector: it holds only until a group is added or erased.
KestMouseAreaSurface::Areas *KestMouseAreaSurface::findGroup(const QVariant &groupId) {
  for (auto &[key, areas] : _groups)
    if (key == groupId)
      return &areas;
  return nullptr;
}

void KestMouseAreaSurface::registerMouseArea(KestMouseArea *area) {
  addOnce(_areas, area);
  if (!area->groupId().isValid())
    return;
  Areas *group = findGroup(area->groupId());
  if (!group)
    group = &_groups.emplace_back(area->groupId(), Areas()).second;
  addOnce(*group, area);
}

void KestMouseAreaSurface::unregisterMouseArea(KestMouseArea *area) {
  std::erase(_areas, area);
  if (!area->groupId().isValid())
    return;
  if (Areas *group = findGroup(area->groupId())) {
    std::erase(*group, area);
    // An emptied group goes at once, which lets `hasGroup` test the key alone.
    if (group->empty())
      std::erase_if(_groups, [&](const auto &entry) { return entry.first == area->groupId(); });
  }
}

// Null is refused first, since it would equal a cleared entry in the list.
bool KestMouseAreaSurface::isRegistered(const KestMouseArea *area) const {
  return area && holds(_areas, area);
}

QList<KestMouseArea *> KestMouseAreaSurface::registeredAreas() const {
  QList<KestMouseArea *> out;
  for (const auto &area : _areas)
    if (area)
      out.append(area);
  return out;
}

QList<KestMouseArea *> KestMouseAreaSurface::group(const QVariant &groupId) const {
  QList<KestMouseArea *> out;
  for (const auto &[key, areas] : _groups)
    if (key == groupId)
      for (const auto &area : areas)
        out.append(area);
  return out;
}

bool KestMouseAreaSurface::hasGroup(const QVariant &groupId) const {
  return std::any_of(_groups.begin(), _groups.end(),
                     [&](const auto &entry) { return entry.first == groupId; });
}

void KestMouseAreaSurface::handleEvent(const KestPointerEvent &event,
                                       const QList<QWidget *> &path) {
  // When the pointer's path misses the host no handler runs, exits included.
  if (_areas.empty() || !path.contains(host()))
    return;
  // An area defers to its child: it is hit only through a widget inside it.
  Areas hit;
  for (QWidget *widget : path)
    if (auto *area = qobject_cast<KestMouseArea *>(widget);
        area && widget != path.front() && isRegistered(area))
      addOnce(hit, area);
  Areas inside;
  for (const auto &area : hit) {
    if (!area->groupId().isValid())
      addOnce(inside, area.data());
    else if (Areas *group = findGroup(area->groupId()))
      for (const auto &member : *group)
        addOnce(inside, member.data());
  }
  // Handlers may delete or unregister areas: each call checks first.
  const Areas registered = _areas;
  // A copy of the handler runs: it may delete its own area.
  for (const auto &area : registered)
    if (isRegistered(area) && !holds(inside, area.data()))
      if (const KestMouseArea::Handler exit = area->_onExit)
        exit(event);
  // Uses the set found before the exits ran, so areas these deleted or unregistered are passed
  // over.
  for (const auto &area : inside)
    if (isRegistered(area))
      if (const KestMouseArea::Handler enter = area->_onEnter)
        enter(event);
}

} // namespace kest

#include "moc_mouse_area.cpp"
