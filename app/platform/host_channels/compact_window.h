#pragma once

#include "core/util/enum.h"
#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace tarnwick {

inline const QString windowChannelName = QStringLiteral("dev.brevix.tarnwick/window");

#define TARNWICK_COMPACT_RESIZE_CORNER(V) V(topLeft) V(topRight) V(bottomLeft) V(bottomRight)
TARNWICK_ENUM(CompactResizeCorner, TARNWICK_COMPACT_RESIZE_CORNER)

// The compact window's shape in logical pixels: the phone frame's aspect,
// the chrome around it and the narrowest width.
struct CompactWindowGeometry {
  double aspectWidth = 0;
  double aspectHeight = 0;
  double chromeWidth = 0;
  double chromeHeight = 0;
  double minWidth = 0;

  engine::EncodableMap toArgs() const;
  bool operator==(const CompactWindowGeometry &) const = default;
};

// The application end of the host program's window channel. Every call
// fails when the host answers an error or has no handler.
class CompactWindowChannel {
public:
  explicit CompactWindowChannel(engine::BinaryMessenger &messenger = engine::defaultBinaryMessenger());

  QCoro::Task<void> enterCompact(CompactWindowGeometry geometry);
  QCoro::Task<void> updateGeometry(CompactWindowGeometry geometry);
  QCoro::Task<void> exitCompact();
  QCoro::Task<void> startDrag();
  QCoro::Task<void> startResize(CompactResizeCorner corner);
  QCoro::Task<void> showResizeCursor(CompactResizeCorner corner);

private:
  QCoro::Task<void> send(QString method, engine::EncodableValue arguments);

  engine::MethodChannel _channel;
};

} // namespace tarnwick
