#include "kest/src/utils/tap_region.h"

#include <QEvent>

#include <algorithm>
#include <vector>

namespace kest {
namespace {

const char kDispatcherName[] = "kestTapRegions";

// Every region in registration order, whatever its window.
std::vector<QPointer<KestTapRegion>> &allRegions() {
  static std::vector<QPointer<KestTapRegion>> regions;
  return regions;
}

bool sameGroup(const KestTapRegion *a, const KestTapRegion *b) {
  return a == b || (a->groupId().isValid() && a->groupId() == b->groupId());
}

} // namespace

KestTapRegion::KestTapRegion(QWidget *host, QVariant groupId)
    : QObject(host), _host(host), _groupId(std::move(groupId)) {
  // A gone region leaves a null entry, dropped before the list grows: a
  // screen's regions go together, and erasing each from the list would cost
  // the square of their number.
  std::vector<QPointer<KestTapRegion>> &regions = allRegions();
  if (regions.size() == regions.capacity()) {
    std::erase_if(regions, [](const QPointer<KestTapRegion> &region) { return !region; });
    if (regions.size() > regions.capacity() / 2)
      regions.reserve(2 * regions.capacity() + 8);
  }
  regions.emplace_back(this);
  host->installEventFilter(this);
  // A host not shown yet may still move to another window; no press can
  // reach it before it shows.
  if (host->isVisible())
    followWindow();
}

KestTapRegion::~KestTapRegion() = default;

void KestTapRegion::followWindow() {
  // One dispatcher per router: the regions of its window are found at each
  // press, so a region needs no registration with the router itself.
  KestPointerRouter *router = KestPointerRouter::of(_host);
  if (router->findChild<QObject *>(kDispatcherName, Qt::FindDirectChildrenOnly))
    return;
  auto *dispatcher = new QObject(router);
  dispatcher->setObjectName(kDispatcherName);
  router->addClient(dispatcher, [root = QPointer<QWidget>(router->root())](
                                    const KestPointerEvent &event, const QList<QWidget *> &path) {
    if (root)
      dispatch(root, event, path);
  });
}

bool KestTapRegion::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _host && event->type() == QEvent::Show)
    followWindow();
  return false;
}

void KestTapRegion::dispatch(QWidget *root, const KestPointerEvent &event,
                             const QList<QWidget *> &path) {
  if (!event.isPress() && !event.isRelease())
    return;
  std::vector<QPointer<KestTapRegion>> live;
  for (const auto &region : allRegions())
    if (region && region->_host && region->_host->isVisible() && region->_host->window() == root)
      live.push_back(region);
  std::vector<QPointer<KestTapRegion>> inside;
  for (const auto &region : live)
    if (path.contains(region->_host.data()))
      for (const auto &member : live)
        if (sameGroup(region, member) &&
            std::find(inside.begin(), inside.end(), member) == inside.end())
          inside.push_back(member);
  // Handlers run as copies and check their region first: one may delete
  // another region, or its own.
  if (event.isRelease()) {
    for (const auto &region : inside)
      if (region)
        if (const Handler up = region->_onTapUpInside)
          up(event);
    return;
  }
  for (const auto &region : live)
    if (region && std::find(inside.begin(), inside.end(), region) == inside.end())
      if (const Handler outside = region->_onTapOutside)
        outside(event);
}

} // namespace kest

#include "moc_tap_region.cpp"
