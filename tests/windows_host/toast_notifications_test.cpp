/*
 * Drives ToastNotifications through a method channel and checks what reaches a notification server
 * on the session bus. A call goes from the app end of the messenger pair to the host end, and its
 * reply comes back through awaitTask. The reply is a success even for a toast that is not shown,
 * so the tests read the output of a separate server process to see what was really sent. The
 * ToastNotifications object has to exist before show() is called, as it is what answers on the
 * host end.
 */
#include "windows_host/toast_notifications.h"

#include "engine/method_channel.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::host;
using tarnwick::test::awaitTask;
using tarnwick::test::waitUntil;

namespace {

// The notification server on this test's private session bus.
class FakeServer {
public:
  // Returns once the process has printed "ready", so a test does not send before that. The check
  // is an EXPECT because gtest's fatal assertions cannot be used in a constructor.
  explicit FakeServer(QStringList arguments) {
    _process.start(QStringLiteral(FAKE_NOTIFICATIONS), arguments);
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, &_process, [this] {
      // A read may end in the middle of a line, so the output is gathered here and split only when
      // it is looked at.
      _output += _process.readAllStandardOutput();
    });
    EXPECT_TRUE(waitUntil([this] { return _output.contains("ready\n"); }, std::chrono::seconds(10)));
  }
  ~FakeServer() {
    _process.kill();
    // Waiting for the exit keeps this server off the bus when a later test expects none there.
    _process.waitForFinished();
  }
  // The Notify calls so far.
  QList<QJsonObject> notifications() const {
    // Parses the whole output again on each call, so the list is cumulative and in the order of
    // arrival. The prefix "notify " has 7 characters, and the rest of the line is the JSON object.
    QList<QJsonObject> calls;
    for (const QByteArray &line : _output.split('\n'))
      if (line.startsWith("notify "))
        calls.append(QJsonDocument::fromJson(line.mid(7)).object());
    return calls;
  }

private:
  QProcess _process;
  QByteArray _output;
};

class ToastTest : public ::testing::Test {
protected:
  MethodResponse show(EncodableValue arguments) {
    return awaitTask(MethodChannel(messengers.appEnd(), hostNotificationsChannelName)
                         .call(QStringLiteral("show"), std::move(arguments)));
  }
  // The force argument is an EncodableValue and not a bool, so that tests can also pass values of
  // the wrong type.
  static EncodableMap toast(QString body, EncodableValue force = false) {
    return EncodableMap{{"title", "Tarnwick"}, {"body", std::move(body)}, {"force", std::move(force)}};
  }
  MessengerPair messengers;
};

TEST_F(ToastTest, ShowsInTheBackgroundAndWhenForced) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
  FakeServer server({});
  QWidget window;
  window.show();
  window.activateWindow();
  // Without an active window the quiet toasts below would count as background ones and be shown.
  ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }, std::chrono::seconds(5)));
  ToastNotifications toasts(messengers.hostEnd(), &window);

  // In the foreground: nothing, unless forced by the boolean true.
  EXPECT_EQ(show(toast("quiet", "true")).kind, MethodResponse::Kind::success);
  EXPECT_EQ(show(toast("quiet", std::int32_t(1))).kind, MethodResponse::Kind::success);
  EXPECT_EQ(show(toast("forced", true)).kind, MethodResponse::Kind::success);
  // Three calls succeeded but one notification is expected, and its body tells that it was the
  // forced one.
  ASSERT_TRUE(waitUntil([&] { return server.notifications().size() == 1; }, std::chrono::seconds(10)));
  const QJsonObject shown = server.notifications().first();
  EXPECT_EQ(shown.value("body").toString(), QStringLiteral("forced"));
  EXPECT_EQ(shown.value("app").toString(), QStringLiteral("Tarnwick"));
  EXPECT_EQ(shown.value("icon").toString(), QStringLiteral("dev.brevix.tarnwick"));
  EXPECT_EQ(shown.value("desktopEntry").toString(), QStringLiteral("dev.brevix.tarnwick"));
  EXPECT_EQ(shown.value("timeout").toInt(), -1);

  // In the background an empty map shows two empty lines; text outside
  // ASCII and markup characters stay as they are for a plain server.
  window.hide();
  EXPECT_EQ(show(EncodableMap{}).kind, MethodResponse::Kind::success);
  EXPECT_EQ(show(toast(QStringLiteral("<b>& grüße"))).kind, MethodResponse::Kind::success);
  // The count includes the forced toast from before, so the two background ones are at index 1 and
  // 2.
  ASSERT_TRUE(waitUntil([&] { return server.notifications().size() == 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(server.notifications().at(1).value("summary").toString(), QString());
  EXPECT_EQ(server.notifications().at(1).value("body").toString(), QString());
  EXPECT_EQ(server.notifications().at(2).value("body").toString(), QStringLiteral("<b>& grüße"));
}

TEST_F(ToastTest, MarkupServersGetTheBodyEscapedAndSlowOnesDoNotHoldTheReply) {
  FakeServer server({QStringLiteral("--markup"), QStringLiteral("--slow"), QStringLiteral("3000")});
  // With no window there is no foreground to hold a toast back, so the unforced one below is
  // shown.
  ToastNotifications toasts(messengers.hostEnd(), nullptr);
  QElapsedTimer answered;
  answered.start();
  EXPECT_EQ(show(toast(QStringLiteral("<b>&amp; done</b>"))).kind, MethodResponse::Kind::success);
  // The reply has to come in less than the 3000 given to --slow, and the notification itself is
  // waited for separately.
  EXPECT_LT(answered.elapsed(), 3000);
  ASSERT_TRUE(waitUntil([&] { return server.notifications().size() == 1; }, std::chrono::seconds(20)));
  // Every "&" is escaped, even one that already starts an entity: "&amp;" becomes "&amp;amp;", so
  // a markup server displays the text as it was passed in.
  EXPECT_EQ(server.notifications().first().value("body").toString(),
            QStringLiteral("&lt;b&gt;&amp;amp; done&lt;/b&gt;"));
}

TEST_F(ToastTest, ArgumentsAndMissingServers) {
  // No socket exists at this path, so the connection is not usable, and the toast must still be
  // answered with success.
  const QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                              QStringLiteral("tarnwick-no-bus"));
  ToastNotifications toasts(messengers.hostEnd(), nullptr, noBus);
  EXPECT_EQ(show(toast("no bus")).kind, MethodResponse::Kind::success);
  const MethodResponse list = show(EncodableList{});
  EXPECT_EQ(list.code, "bad_arguments");
  EXPECT_EQ(list.message, QStringLiteral("Expected a map."));
  // A null value is refused like a list, whereas an empty map is accepted and shows empty lines.
  EXPECT_EQ(show(EncodableValue()).code, "bad_arguments");
  EXPECT_EQ(awaitTask(MethodChannel(messengers.appEnd(), hostNotificationsChannelName).call(QStringLiteral("hide")))
                .kind,
            MethodResponse::Kind::notImplemented);
}

TEST_F(ToastTest, NoServerOnTheBusIsSuccess) {
  // Here the default bus is used, but no FakeServer has been started on it.
  ToastNotifications toasts(messengers.hostEnd(), nullptr);
  EXPECT_EQ(show(toast("nobody listens")).kind, MethodResponse::Kind::success);
}

} // namespace
