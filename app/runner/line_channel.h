#pragma once

// A channel of UTF-8 text lines over a byte stream, one message per line.
// The transport sits behind `LineChannel` so that a build without Qt's local
// sockets (Windows needs real AF_UNIX sockets) can put its own under it.

#include "core/host/errors.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

// Generous, but bounds what one line can make us hold in memory.
inline constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

// Splits a byte stream into lines at LF, CR LF or CR. A line longer than the
// bound is reported once and skipped up to its end; the bytes of a line are
// checked to be UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
class LineSplitter {
public:
  enum class Kind { line, tooLong, malformed };
  // Answers false to stop reading (the channel was closed meanwhile).
  using Sink = std::function<bool(Kind kind, const QByteArray &line)>;

  explicit LineSplitter(qsizetype maxLineBytes = kMaxLineBytes) : _max(maxLineBytes) {}

  // Answers false when the sink stopped or malformed UTF-8 ended the stream.
  bool feed(QByteArrayView data, const Sink &sink);
  // End of stream: a last line without terminator still counts.
  bool finish(const Sink &sink);

private:
  bool emitLine(const Sink &sink);

  qsizetype _max;
  QByteArray _buffer;
  bool _afterCr = false;
  bool _skipping = false;
  bool _failed = false;
};

class LineChannel : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // Writes the line and one LF. Lost without error once the channel closed
  // or when the transport fails to write.
  virtual void send(const QByteArray &line) = 0;
  // Ends the channel at once; a failure of the transport's close is ignored.
  // Emits `closed` unless that already happened. A second call does nothing.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // The process at the far end as the system named it at connection time;
  // none where the system does not tell.
  virtual std::optional<qint64> peerPid() const { return std::nullopt; }

signals:
  // One incoming line without its terminator, valid UTF-8.
  void lineReceived(const QByteArray &line);
  // A line over the length bound, dropped; the channel stays open.
  void lineRejected(const QString &reason);
  // The incoming stream is broken (malformed UTF-8); `closed` follows.
  void failed(const QString &reason);
  // The channel ended, by either side or by a failure. Emitted once.
  void closed();
};

// Channels are deleted through the event loop: a channel may be dropped from
// inside one of its own signals.
struct LineChannelDeleter {
  void operator()(LineChannel *channel) const;
};
using LineChannelPtr = std::unique_ptr<LineChannel, LineChannelDeleter>;

// A socket that could not be connected; the message names the socket's error.
class SocketException : public AppException {
public:
  using AppException::AppException;
};

// Connects to the Unix-domain socket at `path` (a full file path). Throws
// `SocketException` with the socket's error, or `TimeoutException` when the
// time-out passes first.
QCoro::Task<LineChannelPtr> connectLineChannel(QString path, std::chrono::milliseconds timeout,
                                               qsizetype maxLineBytes = kMaxLineBytes);

} // namespace tarnwick
