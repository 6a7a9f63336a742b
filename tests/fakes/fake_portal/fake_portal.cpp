// The desktop portal's settings on the session bus, for the kit's
// brightness tests. Answers org.freedesktop.appearance color-scheme with the
// value given on the command line, prints "ready" once it owns
// org.freedesktop.portal.Desktop, and emits SettingChanged for each line
// read from standard input ("<namespace> <key> <value>").
//   fake_portal [--no-read-one] [--string] <value>
//   --no-read-one  knows only Read (variant in a variant), as old portals
//   --string       sends the values as strings instead of uint32
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Handles raw messages instead of exporting slots, so the methods it admits to knowing and the
// type of the value can be chosen at run time.
class FakeSettings : public QDBusVirtualObject {
public:
  FakeSettings(bool readOne, bool asString, QString value)
      : _readOne(readOne), _asString(asString), _value(std::move(value)) {}

  // Text that isn't an unsigned number becomes 0 in the uint32 form, while the string form passes
  // it on unchanged.
  QVariant typed(const QString &value) const {
    return _asString ? QVariant(value) : QVariant(value.toUInt());
  }
  void setValue(const QString &value) { _value = value; }

  QString introspect(const QString &) const override { return {}; }

  // Returning false leaves the message to Qt for its own error reply. Messages on the settings
  // interface are answered here, errors included, and return true.
  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.interface() != kInterface)
      return false;
    const QVariantList args = message.arguments();
    const bool known = args.size() == 2 && args.at(0).toString() == "org.freedesktop.appearance" &&
                       args.at(1).toString() == "color-scheme";
    QDBusMessage reply;
    // With ReadOne switched off, a ReadOne call falls through to the UnknownMethod error, which
    // lets a client's fallback to Read be tested. ReadOne wraps the value in one variant, Read in
    // two.
    if ((message.member() == "ReadOne" && _readOne) || message.member() == "Read") {
      if (!known)
        reply = message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("Requested setting not found"));
      else if (message.member() == "ReadOne")
        reply = message.createReply(QVariant::fromValue(QDBusVariant(typed(_value))));
      else
        reply = message.createReply(
            QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(typed(_value))))));
    } else {
      reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                       QStringLiteral("No such method ") + message.member());
    }
    connection.send(reply);
    return true;
  }

private:
  bool _readOne;
  bool _asString;
  QString _value;
};

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  // removeAll returns how many entries it removed, so readOne stays true when the flag is absent.
  // Once both flags are gone, the first argument left is the value, or "0" if there is none.
  const bool readOne = !args.removeAll(QStringLiteral("--no-read-one"));
  const bool asString = args.removeAll(QStringLiteral("--string")) > 0;
  FakeSettings settings(readOne, asString, args.value(0, QStringLiteral("0")));

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject(kPath, &settings) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    std::fprintf(stderr, "fake_portal: cannot own the service\n");
    return 1;
  }
  QSocketNotifier input(0, QSocketNotifier::Read);
  // Holds the unfinished end of the input between reads, as a line may arrive in pieces.
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char chunk[512];
    const ssize_t n = ::read(0, chunk, sizeof chunk);
    // End of input or a read error ends the program, so closing its standard input is enough to
    // stop it.
    if (n <= 0) {
      app.quit();
      return;
    }
    pending.append(chunk, n);
    qsizetype end;
    // One read may bring several lines; each complete one is removed and handled in order.
    while ((end = pending.indexOf('\n')) >= 0) {
      const QStringList parts = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '));
      pending.remove(0, end + 1);
      // Exactly three parts are required, so a value containing a space makes the line be skipped.
      if (parts.size() != 3)
        continue;
      // The stored value changes before the signal goes out, so a client that reads again on the
      // signal gets the new one. For "org.freedesktop.appearance color-scheme 1", later reads and
      // the signal both carry 1. Other keys are only signalled, and reading them still gives
      // NotFound.
      if (parts.at(0) == "org.freedesktop.appearance" && parts.at(1) == "color-scheme")
        settings.setValue(parts.at(2));
      QDBusMessage signal =
          QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
      signal << parts.at(0) << parts.at(1)
             << QVariant::fromValue(QDBusVariant(settings.typed(parts.at(2))));
      bus.send(signal);
    }
  });
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
