// A desktop notification server on the session bus for the host's toast
// tests. Prints "ready" once it owns org.freedesktop.Notifications, then one
// line per Notify call: "notify <JSON of the call's arguments>".
//   --markup     lists "body-markup" among its capabilities
//   --slow <ms>  answers each call that much later
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <cstdio>

// Qt exports the public slots as D-Bus methods, so their names and parameter types form the wire
// signature and can't be changed freely. QDBusContext gives the slots access to the call being
// answered, which the delayed reply needs.
class FakeNotifications : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
  FakeNotifications(bool markup, int slowMs) : _markup(markup), _slowMs(slowMs) {}

public slots:
  QStringList GetCapabilities() {
    QStringList capabilities{QStringLiteral("body")};
    if (_markup)
      capabilities.append(QStringLiteral("body-markup"));
    // With a delay set, Qt ignores the slot's return value and the caller gets the reply sent
    // later; otherwise the returned list is the answer.
    answerLater(QVariant(capabilities));
    return capabilities;
  }

  uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
              const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout) {
    // JSON values have no unsigned type, hence the cast of the id. Of the hints only desktop-entry
    // is reported, as an empty string when absent.
    QJsonObject call{{QStringLiteral("app"), appName},
                     {QStringLiteral("replaces"), static_cast<int>(replacesId)},
                     {QStringLiteral("icon"), icon},
                     {QStringLiteral("summary"), summary},
                     {QStringLiteral("body"), body},
                     {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
                     {QStringLiteral("desktopEntry"), hints.value(QStringLiteral("desktop-entry")).toString()},
                     {QStringLiteral("timeout"), timeout}};
    std::printf("notify %s\n", QJsonDocument(call).toJson(QJsonDocument::Compact).constData());
    // Output to a pipe is buffered in blocks, so without the flush a waiting test wouldn't see the
    // line.
    std::fflush(stdout);
    // Ids count up from 1, even for a call that replaces an earlier notification: a second call
    // replacing 1 is answered with 2.
    answerLater(QVariant(++_lastId));
    return _lastId;
  }

private:
  void answerLater(const QVariant &value) {
    if (_slowMs <= 0)
      return;
    setDelayedReply(true);
    // The reply is built now because message() is valid only during the call; the timer keeps a
    // copy of it.
    const QDBusMessage reply = message().createReply(value);
    QTimer::singleShot(_slowMs, this, [reply] { QDBusConnection::sessionBus().send(reply); });
  }

  bool _markup;
  int _slowMs;
  uint _lastId = 0;
};

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const bool markup = args.contains(QStringLiteral("--markup"));
  const qsizetype slow = args.indexOf(QStringLiteral("--slow"));
  // A missing, final or non-numeric --slow value gives 0, which means immediate answers.
  const int slowMs = slow >= 0 && slow + 1 < args.size() ? args.at(slow + 1).toInt() : 0;

  QDBusConnection bus = QDBusConnection::sessionBus();
  FakeNotifications server(markup, slowMs);
  // The object goes up before the name is claimed, so a client that sees the name appear also
  // finds the object.
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "fake_notifications: cannot own the service\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "fake_notifications.moc"
