#pragma once

// Hover across regions that do not sit inside one another: a trigger and
// the menu it opened in the overlay, a stack of toasts. Every mouse area
// registers with the surface on its logical chain; on every pointer event
// the surface finds the areas under the pointer, treats each group as one
// area, and calls the enter handler of those and the exit handler of every
// other area. Handlers therefore run on every event and must compare.

#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/inherited.h"
#include "kest/src/utils/pointer_router.h"

#include <QPointer>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

namespace kest {

class KestMouseAreaSurface;

class KestMouseArea : public KestSingleChildHost {
  Q_OBJECT
public:
  using Handler = std::function<void(const KestPointerEvent &)>;

  explicit KestMouseArea(QWidget *parent = nullptr);
  ~KestMouseArea() override;

  // Any value comparable by equality; invalid: no group.
  const QVariant &groupId() const { return _groupId; }
  void setGroupId(const QVariant &groupId);
  void setOnEnter(Handler handler) { _onEnter = std::move(handler); }
  void setOnExit(Handler handler) { _onExit = std::move(handler); }

  // The surface it is registered with, if any.
  KestMouseAreaSurface *registry() const { return _registered ? _registry.data() : nullptr; }

protected:
  bool event(QEvent *event) override;
  void refresh() override;

private:
  friend class KestMouseAreaSurface;
  void file();
  void unfile();

  QVariant _groupId;
  Handler _onEnter;
  Handler _onExit;
  QPointer<KestMouseAreaSurface> _registry;
  bool _registered = false;
};

// The hover surface of a root (the kit root, a test's host): it takes the
// pointer events of the root's window from the window's pointer router.
class KestMouseAreaSurface : public KestInherited {
  Q_OBJECT
public:
  explicit KestMouseAreaSurface(QWidget *root);
  ~KestMouseAreaSurface() override;

  // The nearest surface on `widget`'s logical chain.
  static KestMouseAreaSurface *maybeOf(const QWidget *widget);

  void registerMouseArea(KestMouseArea *area);
  void unregisterMouseArea(KestMouseArea *area);

  // Registered areas in registration order; a group's areas (empty when the
  // group has no key).
  QList<KestMouseArea *> registeredAreas() const;
  QList<KestMouseArea *> group(const QVariant &groupId) const;
  bool hasGroup(const QVariant &groupId) const;

private:
  using Areas = std::vector<QPointer<KestMouseArea>>;
  void handleEvent(const KestPointerEvent &event, const QList<QWidget *> &path);
  Areas *findGroup(const QVariant &groupId);
  bool isRegistered(const KestMouseArea *area) const;

  Areas _areas;
  // Group keys in first-registration order; a key exists while its set is
  // non-empty.
  std::vector<std::pair<QVariant, Areas>> _groups;
};

} // namespace kest
