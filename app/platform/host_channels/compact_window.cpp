/*
 * Turns each compact-window request into one method call on the host's window channel. The public
 * methods only pick a method name and build the arguments; they all go through send(), which
 * awaits the reply and drops its value. A caller therefore learns of success by the task
 * completing and of failure by its exception. Nothing here remembers whether the window is
 * compact, so the order of calls is the caller's to keep.
 */
#include "app/platform/host_channels/compact_window.h"

namespace tarnwick {

// Entering compact mode and updating it send this same map, so a key changed here changes both
// calls.
engine::EncodableMap CompactWindowGeometry::toArgs() const {
  return {{QStringLiteral("aspectWidth"), aspectWidth},
          {QStringLiteral("aspectHeight"), aspectHeight},
          {QStringLiteral("chromeWidth"), chromeWidth},
          {QStringLiteral("chromeHeight"), chromeHeight},
          {QStringLiteral("minWidth"), minWidth}};
}

CompactWindowChannel::CompactWindowChannel(engine::BinaryMessenger &messenger)
    : _channel(messenger, windowChannelName) {}

// Both parameters are taken by value, so the coroutine owns them while it waits; the callers'
// temporaries are gone by then.
QCoro::Task<void> CompactWindowChannel::send(QString method, engine::EncodableValue arguments) {
  co_await _channel.invokeMethod(std::move(method), std::move(arguments));
}

QCoro::Task<void> CompactWindowChannel::enterCompact(CompactWindowGeometry geometry) {
  return send(QStringLiteral("enterCompact"), geometry.toArgs());
}

QCoro::Task<void> CompactWindowChannel::updateGeometry(CompactWindowGeometry geometry) {
  return send(QStringLiteral("updateCompactGeometry"), geometry.toArgs());
}

QCoro::Task<void> CompactWindowChannel::exitCompact() { return send(QStringLiteral("exitCompact"), {}); }

QCoro::Task<void> CompactWindowChannel::startDrag() { return send(QStringLiteral("startDrag"), {}); }

QCoro::Task<void> CompactWindowChannel::startResize(CompactResizeCorner corner) {
  return send(QStringLiteral("startResize"), engine::EncodableMap{{QStringLiteral("corner"), enumName(corner)}});
}

QCoro::Task<void> CompactWindowChannel::showResizeCursor(CompactResizeCorner corner) {
  return send(QStringLiteral("showResizeCursor"), engine::EncodableMap{{QStringLiteral("corner"), enumName(corner)}});
}

} // namespace tarnwick
