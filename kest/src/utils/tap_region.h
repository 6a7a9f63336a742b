#pragma once

// Presses outside a widget: a region is attached to its host widget, and a
// press outside every shown region of its group calls the tap-outside
// handler of each region of that group. A region without a group is a group
// of its own. Regions see presses before the widgets under the pointer do.

#include "kest/src/utils/pointer_router.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace kest {

class KestTapRegion : public QObject {
  Q_OBJECT
public:
  using Handler = std::function<void(const KestPointerEvent &)>;

  // Attached to `host` and deleted with it.
  explicit KestTapRegion(QWidget *host, QVariant groupId = {});
  ~KestTapRegion() override;

  QWidget *host() const { return _host; }
  const QVariant &groupId() const { return _groupId; }
  void setGroupId(QVariant groupId) { _groupId = std::move(groupId); }
  void setOnTapOutside(Handler handler) { _onTapOutside = std::move(handler); }
  // A press that ends inside the region's group.
  void setOnTapUpInside(Handler handler) { _onTapUpInside = std::move(handler); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  static void dispatch(QWidget *root, const KestPointerEvent &event, const QList<QWidget *> &path);
  void followWindow();

  QPointer<QWidget> _host;
  QVariant _groupId;
  Handler _onTapOutside;
  Handler _onTapUpInside;
};

} // namespace kest
