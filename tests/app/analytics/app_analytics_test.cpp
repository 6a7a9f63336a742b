/*
 * Checks the analytics client from the call to the bytes that arrive at a server on the loopback
 * address, and the file that keeps the user id. AppAnalytics builds an event and hands it to a
 * transport without waiting; pendingCount() shows the sends still under way, so tests wait for it
 * to reach 0. CaptureFixture joins client, transport and server, while CountingTransport replaces
 * the network where only the number of sends matters. The process-wide client is shared by the
 * tests, so one that sets it must also put it back.
 */
#include "app/analytics/app_analytics.h"

#include "app/platform/http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::awaitTask;
using tarnwick::test::LoopbackServer;
using tarnwick::test::waitUntil;

namespace {

// Fixed values in place of the machine's own let whole request bodies be compared byte for byte.
AnalyticsContext fixedContext() {
  AnalyticsContext context;
  context.appVersion = QStringLiteral("0.4.1");
  context.appBuild = QStringLiteral("4");
  context.platform = QStringLiteral("Linux");
  context.osVersion = QStringLiteral("Test OS 1");
  context.runtimeVersion = QStringLiteral("6.4.2");
  context.isDebug = false;
  return context;
}

// The properties shared by the events, in the order they are sent. There is no comma at either
// end, so a test adds its own when more properties follow.
const QByteArray commonJson = R"("$lib":"tarnwick","$lib_version":"0.4.1","app_version":"0.4.1",)"
                              R"("app_build":"4","platform":"Linux","os_version":"Test OS 1",)"
                              R"("qt_version":"6.4.2","is_debug":false)";

// A client that posts to a capture server on 127.0.0.1.
struct CaptureFixture {
  // The handler keeps `this`, so a fixture must stay where it was built. It reads `answer` at each
  // request, which lets a test silence the server after construction.
  explicit CaptureFixture(std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
    server.setHandler([this](const test::ReceivedRequest &, QTcpSocket *socket) {
      if (answer)
        socket->write(LoopbackServer::response(200, "{\"status\":1}"));
    });
    transport = std::make_shared<PostHogTransport>(QStringLiteral("phc_test"), QUrl(server.url(QString())),
                                                   std::shared_ptr<HttpClient>(makeHttpClient()), timeout);
    analytics = std::make_shared<AppAnalytics>(transport, fixedContext(), QStringLiteral("id-1"), true);
  }

  // Hands out the requests one by one in order of arrival: after the first call `bodies` is 1, so
  // the next call waits for a second request. If none comes in time the body is empty and the
  // caller's comparison fails.
  QByteArray nextBody() {
    const qsizetype seen = bodies;
    if (!waitUntil([&] { return server.requests().size() > seen; }))
      return {};
    ++bodies;
    const auto &request = server.requests()[seen];
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.target, QByteArray("/capture/"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    return request.body;
  }

  // Declared first and so destroyed last, after the transport and the client that post to it.
  LoopbackServer server;
  bool answer = true;
  qsizetype bodies = 0;
  std::shared_ptr<PostHogTransport> transport;
  std::shared_ptr<AppAnalytics> analytics;
};

class CountingTransport final : public AnalyticsTransport {
public:
  // A QCoro task runs at once up to its first suspension, so the count is already right when the
  // call returns.
  QCoro::Task<> send(OrderedJsonObject) override {
    ++sends;
    co_return;
  }
  int sends = 0;
};

} // namespace

TEST(AppAnalytics, PostsTheEventsWithTheKeyFirstAndPropertiesInOrder) {
  CaptureFixture capture;
  capture.analytics->appOpened(3, {{QStringLiteral("flutter"), QStringLiteral("puro")},
                                   {QStringLiteral("git"), QStringLiteral("missing")}},
                               true);
  EXPECT_EQ(capture.analytics->pendingCount(), 1); // returned before the send ended
  EXPECT_EQ(capture.nextBody(),
            R"({"api_key":"phc_test","event":"tarnwick.app_opened","distinct_id":"id-1","properties":{)" +
                commonJson +
                R"(,"toolchain_setup_required":true,"tool_sources":{"flutter":"puro","git":"missing"},)"
                R"("recent_project_count":3}})");

  // The duration is cut to whole milliseconds, not rounded: 1999999 microseconds give 1999 and not
  // 2000. The ides are sent sorted, whatever order they are given in.
  capture.analytics->projectCreated(std::chrono::microseconds(1999999), QStringLiteral("validation"),
                                    {QStringLiteral("vscode"), QStringLiteral("android_studio")}, false);
  EXPECT_EQ(capture.nextBody(),
            R"({"api_key":"phc_test","event":"tarnwick.project_created","distinct_id":"id-1","properties":{)" +
                commonJson +
                R"(,"ides":["android_studio","vscode"],"success":false,"duration_ms":1999,"failure_stage":"validation"}})");

  // An empty list and a missing stage are still sent, as [] and null, so the event keeps the same
  // set of keys.
  capture.analytics->projectCreated(std::chrono::milliseconds(5), std::nullopt, {}, true);
  EXPECT_TRUE(capture.nextBody().endsWith(R"("ides":[],"success":true,"duration_ms":5,"failure_stage":null}})"));

  capture.analytics->projectOpened();
  EXPECT_EQ(capture.nextBody(),
            R"({"api_key":"phc_test","event":"tarnwick.project_opened","distinct_id":"id-1","properties":{)" +
                commonJson + "}}");
  EXPECT_TRUE(waitUntil([&] { return capture.analytics->pendingCount() == 0; }));
}

TEST(AppAnalytics, EventPropertyNamedLikeACommonOneReplacesItInPlace) {
  CaptureFixture capture;
  OrderedJsonObject properties;
  properties.set(QStringLiteral("platform"), "Other \"quoted\"\n");
  properties.set(QStringLiteral("extra"), 1);
  // "platform" keeps its place between app_build and os_version and only its value changes, while
  // the new "extra" goes to the end. The quotes and the line feed in the value also check the
  // escaping.
  capture.analytics->capture(QStringLiteral("e"), properties);
  const QByteArray body = capture.nextBody();
  EXPECT_TRUE(body.contains(R"("app_build":"4","platform":"Other \"quoted\"\n","os_version":"Test OS 1")"));
  EXPECT_TRUE(body.endsWith(R"("is_debug":false,"extra":1}})"));
}

TEST(AppAnalytics, SilentEndpointFailsTheSendAfterTheLimitOnly) {
  CaptureFixture capture(std::chrono::milliseconds(100));
  // The connection is accepted but stays silent, so only the 100 ms limit can end a send.
  capture.answer = false;
  OrderedJsonObject message;
  message.set(QStringLiteral("event"), "e");
  EXPECT_THROW(awaitTask(capture.transport->send(message)), AnalyticsTimeout);

  // The same timeout does not reach the caller here: the client takes the failure itself, and the
  // event merely stops being pending.
  capture.analytics->projectOpened();
  EXPECT_EQ(capture.analytics->pendingCount(), 1);
  EXPECT_TRUE(waitUntil([&] { return capture.analytics->pendingCount() == 0; }));

  // An HTTP error status is no failure; a refused connection is one.
  CaptureFixture failing;
  failing.server.setHandler([](const test::ReceivedRequest &, QTcpSocket *socket) {
    socket->write(LoopbackServer::response(500, "no"));
  });
  EXPECT_NO_THROW(awaitTask(failing.transport->send(message)));
  CaptureFixture refusing;
  // The port was taken from the server before it closed, so the address is well formed but nothing
  // listens there.
  refusing.server.close();
  EXPECT_ANY_THROW(awaitTask(refusing.transport->send(message)));
}

TEST(AppAnalytics, DisabledClientSendsNothing) {
  auto transport = std::make_shared<CountingTransport>();
  AppAnalytics off(transport, fixedContext(), QStringLiteral("id"), false);
  off.projectOpened();
  off.appOpened(1, {}, false);
  // Needs no wait, because the counting transport would have counted during the calls above.
  EXPECT_EQ(transport->sends, 0);
  EXPECT_EQ(off.pendingCount(), 0);

  // The process-wide client starts disabled; this build has no key, so
  // create() gives a disabled client too and leaves the home folder alone.
  EXPECT_FALSE(appAnalytics().enabled());
  EXPECT_EQ(appAnalytics().distinctId(), QStringLiteral("unknown"));
  EXPECT_TRUE(appAnalytics().context().isDebug);
  EXPECT_FALSE(analyticsBuildSettings().usable());
  auto created = AppAnalytics::create(QStringLiteral("4"), QStringLiteral("0.4.1"));
  EXPECT_FALSE(created->enabled());
  EXPECT_FALSE(QFileInfo::exists(*analyticsUserIdPath()));

  auto counting = std::make_shared<CountingTransport>();
  setAppAnalytics(std::make_shared<AppAnalytics>(counting, fixedContext(), QStringLiteral("id"), true));
  appAnalytics().projectOpened();
  EXPECT_EQ(counting->sends, 1);
  // A null client brings back the disabled one, which later tests expect to find.
  setAppAnalytics(nullptr);
  EXPECT_FALSE(appAnalytics().enabled());
}

TEST(AppAnalytics, ReleasingTheProcessWideClientEndsItsSendsAtOnce) {
  using namespace std::chrono_literals;
  // The clients of earlier tests end theirs as the event loop turns.
  EXPECT_TRUE(waitUntil([] { return test::networkThreads() == 0; }, 120s)) << "an earlier network thread still runs";
  LoopbackServer server;
  // Becomes null by itself when the socket is deleted, so the check further down may still look at
  // it. The handler only notes the socket and never answers, which keeps the send open.
  QPointer<QTcpSocket> connection;
  server.setHandler([&](const test::ReceivedRequest &, QTcpSocket *socket) { connection = socket; });
  // A limit far beyond the waits here: only the abort can end the send.
  auto transport = std::make_shared<PostHogTransport>(QStringLiteral("phc_test"), QUrl(server.url(QString())),
                                                      std::shared_ptr<HttpClient>(makeHttpClient()), 1h);
  // Weak pointers watch the lifetimes without extending them. For the same reason the shared
  // pointers are moved on below: a copy left in this test would keep client and transport alive,
  // and expired() would stay false.
  const std::weak_ptr<AnalyticsTransport> heldTransport = transport;
  auto analytics = std::make_shared<AppAnalytics>(std::move(transport), fixedContext(), QStringLiteral("id-1"), true);
  const std::weak_ptr<AppAnalytics> heldClient = analytics;
  setAppAnalytics(std::move(analytics));
  appAnalytics().projectOpened();
  EXPECT_TRUE(waitUntil([&] { return server.requests().size() == 1; }, 120s)) << "the send never reached the server";
  // The request has arrived and is unanswered, so the release has a live send to abort. A thread
  // count above 0 here gives meaning to the 0 expected at the end.
  EXPECT_GT(test::networkThreads(), 0);

  releaseAppAnalytics();
  // Checked before the event loop turns again, so the release itself must have let go of the
  // client.
  EXPECT_TRUE(heldClient.expired()) << "the client outlived its release";
  EXPECT_TRUE(test::networkThreadsEndWithoutTheLoop()) << "the HTTP client's network thread still runs";
  // The aborted send ends at the loop's next turn, letting go of the
  // transport, and the server sees the connection end.
  EXPECT_TRUE(waitUntil([&] { return heldTransport.expired(); }, 120s)) << "the send still holds its transport";
  EXPECT_TRUE(waitUntil([&] { return !connection || connection->state() == QAbstractSocket::UnconnectedState; }, 120s))
      << "the connection stayed open";

  // A late capture reaches the disabled client.
  EXPECT_FALSE(appAnalytics().enabled());
  appAnalytics().projectOpened();
  EXPECT_EQ(appAnalytics().pendingCount(), 0);
  EXPECT_EQ(test::networkThreads(), 0);
  // Still the one request from before the release, so the late capture sent nothing.
  EXPECT_EQ(server.requests().size(), 1);
}

TEST(AppAnalytics, CreateWithSettingsUsesTheAmbientClientAndTheIdFile) {
  LoopbackServer server;
  server.setHandler([](const test::ReceivedRequest &, QTcpSocket *socket) {
    socket->write(LoopbackServer::response(200, ""));
  });
  int made = 0;
  // Set before create(), which is to take its HTTP client from here; the count shows that it asks
  // exactly once.
  AmbientHttpClientOverride ambient([&] {
    ++made;
    return std::make_unique<DefaultHttpClient>();
  });
  QTemporaryDir home;
  // Points the home folder at a temporary one before create() reads or writes the id. The guard is
  // declared after the folder, so it ends before the folder is deleted.
  test::EnvGuard homeGuard("HOME", QFile::encodeName(home.path()));
  auto analytics = AppAnalytics::create(QStringLiteral("4"), QStringLiteral("0.4.1"),
                                        AnalyticsSettings{QStringLiteral("phc_x"), server.url(QString())});
  ASSERT_TRUE(analytics->enabled());
  EXPECT_EQ(made, 1);
  EXPECT_EQ(analytics->distinctId(), QString::fromUtf8(test::readFile(home.filePath(".brevix/uuid"))));
  EXPECT_EQ(analytics->context().appBuild, QStringLiteral("4"));
  EXPECT_EQ(analytics->context().platform, QStringLiteral("Linux"));
  EXPECT_EQ(analytics->context().runtimeVersion, QString::fromLatin1(qVersion()));
  analytics->projectOpened();
  EXPECT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
}

TEST(AnalyticsUserId, ReadsTrimsCreatesAndReplaces) {
  // With this mask a file made with the usual 0666 would end up as 0644. The 0600 expected below
  // therefore has to be set on purpose.
  test::UmaskGuard umask(022);
  QTemporaryDir home;
  const QString path = home.filePath(QStringLiteral(".brevix/uuid"));

  const auto created = readOrCreateAnalyticsUserId(home.path());
  ASSERT_TRUE(created);
  EXPECT_EQ(test::readFile(path), created->toUtf8()); // no line end
  EXPECT_EQ(test::fileMode(path), 0600);
  // A second call reads the stored id instead of making a new one.
  EXPECT_EQ(readOrCreateAnalyticsUserId(home.path()), created);
  // Only the file itself is left behind: the temporary sibling was renamed.
  EXPECT_EQ(QDir(home.filePath(".brevix")).entryList(QDir::Files | QDir::Hidden), QStringList{"uuid"});

  // Blank lines and spaces around the id are dropped only from the result; a usable file is not
  // rewritten.
  ASSERT_TRUE(test::writeFile(path, "\n\n  kept-id \n\n"));
  EXPECT_EQ(readOrCreateAnalyticsUserId(home.path()), QStringLiteral("kept-id"));
  EXPECT_EQ(test::readFile(path), QByteArray("\n\n  kept-id \n\n"));

  // Nothing at all, only white space, and bytes that are not valid UTF-8 each count as no id, so a
  // new one takes their place.
  for (const QByteArray &unusable : {QByteArray(""), QByteArray(" \n"), QByteArray("\xff\xfe")}) {
    ASSERT_TRUE(test::writeFile(path, unusable));
    // Others may read the old file, so the 0600 afterwards shows that the replacement does not
    // inherit its mode.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    const auto replaced = readOrCreateAnalyticsUserId(home.path());
    ASSERT_TRUE(replaced);
    EXPECT_EQ(test::readFile(path), replaced->toUtf8());
    EXPECT_EQ(test::fileMode(path), 0600);
  }

  EXPECT_EQ(readOrCreateAnalyticsUserId(std::nullopt), std::nullopt);

  // A file where the folder should be: the id cannot be stored.
  QTemporaryDir blocked;
  ASSERT_TRUE(test::writeFile(blocked.filePath(".brevix"), "x"));
  // An id that cannot be kept is not returned either, since the next start would get a different
  // one.
  EXPECT_EQ(readOrCreateAnalyticsUserId(blocked.path()), std::nullopt);
}

TEST(AnalyticsUserId, GeneratedIdsAreVersion4) {
  // The third group begins with the version, 4. The fourth begins with 8, 9, a or b, the digits
  // whose top two bits are the variant's 1 and 0.
  static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  QSet<QString> seen;
  for (int i = 0; i < 500; ++i) {
    const QString id = generateUuidV4();
    EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  // The set drops duplicates, so the full count means that no two ids were equal.
  EXPECT_EQ(seen.size(), 500);
}
