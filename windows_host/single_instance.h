#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tarnwick::host {

// One studio per user. The first start holds an exclusive lock on
// "tarnwick-instance.lock" in the studio's temporary folder and listens on
// "tarnwick-instance.sock" there; a later start hands its arguments to it
// and ends. The kernel drops the lock with its holder, so after a crash the
// next start is the first; the lock file itself is never removed (a removed
// lock file could be locked twice).
class SingleInstance : public QObject {
  Q_OBJECT
public:
  enum class Role { first, second };

  // Takes the lock in `folder`; none (no private folder) or a lock that
  // cannot be taken for another reason starts as the first.
  explicit SingleInstance(std::optional<QString> folder, QObject *parent = nullptr);
  ~SingleInstance() override;

  Role role() const { return _role; }

  // First start: listens for later starts until the event loop ends (then
  // the socket goes and the lock is released).
  bool listen();
  // Releases the lock and removes the socket now.
  void release();

  // Second start: sends `arguments` to the first and waits for its "ok",
  // retrying for up to 2 s while the first is not yet listening. Answers
  // whether it was acknowledged.
  bool sendToFirst(const QStringList &arguments);

  static constexpr qsizetype kMaxMessageBytes = 64 * 1024;
  // The message for `arguments`: JSON, one line, at most kMaxMessageBytes;
  // arguments that do not fit are left off from the end.
  static QByteArray encodeArguments(const QStringList &arguments);
  // None unless `line` is such a message.
  static std::optional<QStringList> decodeArguments(const QByteArray &line);

signals:
  // A later start of the same user, with its arguments.
  void secondStart(const QStringList &arguments);

private:
  void accept(QLocalSocket *socket);

  std::optional<QString> _folder;
  Role _role = Role::first;
  int _lockFd = -1;
  QLocalServer *_server = nullptr;
};

} // namespace tarnwick::host
