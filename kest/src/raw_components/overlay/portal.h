#pragma once

#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/position.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <variant>

namespace kest {

class KestPortalPlacement;

// The three ways a portal places its content; they compare by value.
using KestPortalAnchor = std::variant<KestAnchorAuto, KestAnchor, KestGlobalAnchor>;

// Makes the overlay content; called each time the entry is created.
using KestPortalBuilder = std::function<QWidget *()>;

// Shows content in the overlay (KestOverlay) next to its target child. While
// `visible` it holds an entry in the overlay, made when it becomes visible
// and deleted when it stops. The entry is placed from the content's size
// hint before it first shows, and placed again when the portal or one of its
// parents moves, resizes, shows or hides, when the root resizes, when the
// content asks for a new layout and when the anchor changes. While the
// portal itself is not visible (hidden, or its window not shown yet) the
// entry stays hidden. The target is placed by its box, and the entry's box
// (grown by what its content paints outside it) is what gets placed.
class KestPortal : public KestSingleChildHost {
  Q_OBJECT
public:
  KestPortal(QWidget *child, KestPortalBuilder builder, KestPortalAnchor anchor,
             QWidget *parent = nullptr);
  ~KestPortal() override;

  // Used by the next entry.
  void setBuilder(KestPortalBuilder builder) { _builder = std::move(builder); }

  bool portalVisible() const { return _visible; }
  void setPortalVisible(bool visible);

  const KestPortalAnchor &anchor() const { return _anchor; }
  void setAnchor(KestPortalAnchor anchor);

  // The entry while `visible`, else null.
  QWidget *entry() const;
  // The content the builder made for the entry.
  QWidget *content() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  bool event(QEvent *event) override;

private:
  class Entry;
  friend class Entry;

  void createEntry();
  void removeEntry();
  void place();
  void watchChain();
  void unwatchChain();

  KestPortalBuilder _builder;
  KestPortalAnchor _anchor;
  bool _visible = false;
  QPointer<Entry> _entry;
  QList<QPointer<QWidget>> _watched;
};

} // namespace kest
