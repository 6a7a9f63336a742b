/*
 * Checks UpdateBridge between its two neighbours: the application, which calls it over a method
 * channel, and an update library, replaced by a fake that logs its calls. The bridge configures
 * the library when it is built, starts it in ensureInitialized() and cleans it up when destroyed,
 * and the log shows that order. For a relaunch the direction turns round: the library calls back
 * from another thread, the bridge asks the application over the channel, and a callback to the
 * fixture reports the end. The state behind the fake belongs to the fixture, so it can be read
 * after the bridge is gone.
 */
#include "windows_host/update_bridge.h"

#include "engine/method_channel.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::host;
using tarnwick::test::awaitTask;
using tarnwick::test::waitUntil;

namespace {

// Records what the bridge asks of the library.
struct FakeLibraryState {
  bool acceptKey = true;
  // In seconds. While it is 0, getState leaves out "lastCheck".
  std::int64_t lastCheck = 0;
  bool automatic = true;
  QStringList calls;
  // Filled in when the bridge registers its callback, so that a test can call it from a thread of
  // its own.
  standins::UpdateLibrary::ShutdownRequestCallback shutdownRequested = nullptr;
};

// The bridge owns this object through a unique_ptr, so everything a test wants to read or change
// is kept in the FakeLibraryState it refers to, which must live longer.
class FakeUpdateLibrary final : public standins::UpdateLibrary {
public:
  explicit FakeUpdateLibrary(FakeLibraryState &state) : _s(state) {}
  bool setEddsaPublicKey(const QString &key) override {
    _s.calls << QStringLiteral("key ") + key;
    return _s.acceptKey;
  }
  void setAppcastUrl(const QString &url) override { _s.calls << QStringLiteral("feed ") + url; }
  void setAppDetails(const QString &c, const QString &a, const QString &v) override {
    _s.calls << QStringLiteral("details %1 %2 %3").arg(c, a, v);
  }
  void setAppBuildVersion(const QString &b) override { _s.calls << QStringLiteral("build ") + b; }
  void setCanShutdownCallback(CanShutdownCallback) override { _s.calls << QStringLiteral("canShutdown"); }
  void setShutdownRequestCallback(ShutdownRequestCallback c) override {
    _s.calls << QStringLiteral("shutdownRequest");
    _s.shutdownRequested = c;
  }
  void init() override { _s.calls << QStringLiteral("init"); }
  void cleanup() override { _s.calls << QStringLiteral("cleanup"); }
  void checkUpdateWithUi() override { _s.calls << QStringLiteral("check"); }
  // The flag is formatted as a number, so switching off is logged as "auto 0".
  void setAutomaticCheckForUpdates(bool e) override { _s.calls << QStringLiteral("auto %1").arg(e); }
  bool automaticCheckForUpdates() override { return _s.automatic; }
  std::int64_t lastCheckTime() override { return _s.lastCheck; }

private:
  FakeLibraryState &_s;
};

class UpdateBridgeTest : public ::testing::Test {
protected:
  // Builds the bridge on the host end with a new fake over the shared state. Each time the bridge
  // reports a finished relaunch, the counter goes up, so a test can tell one report from two.
  std::unique_ptr<UpdateBridge> makeBridge(UpdateSettings settings = {QStringLiteral("0.4.1+4"),
                                                                     QStringLiteral("https://updates.invalid/appcast/windows/appcast.xml"),
                                                                     QStringLiteral("key")},
                                           std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return std::make_unique<UpdateBridge>(messengers.hostEnd(), std::make_unique<FakeUpdateLibrary>(library),
                                          settings, [this] { ++finished; }, deadline);
  }
  MethodResponse call(const QString &method, EncodableValue arguments = {}) {
    return awaitTask(MethodChannel(messengers.appEnd(), updatesChannelName).call(method, std::move(arguments)));
  }
  static EncodableValue mapOf(const QString &key, EncodableValue value) {
    EncodableMap map;
    map.emplace(key, std::move(value));
    return map;
  }

  MessengerPair messengers;
  FakeLibraryState library;
  int finished = 0;
};

TEST_F(UpdateBridgeTest, StateBeforeAndAfterTheFirstFrame) {
  auto bridge = makeBridge();
  // The version "0.4.1+4" is split at the "+": 0.4.1 goes into the details and 4 becomes the
  // build. There is no "init" yet, as that waits for ensureInitialized().
  EXPECT_EQ(library.calls, (QStringList{"key key", "feed https://updates.invalid/appcast/windows/appcast.xml",
                                        "details Brevix Tarnwick 0.4.1", "build 4", "canShutdown",
                                        "shutdownRequest"}));
  MethodResponse state = call(QStringLiteral("getState"));
  ASSERT_EQ(state.kind, MethodResponse::Kind::success);
  // "automaticallyChecks" is left out until the library has been initialised, and is added to the
  // expected map further down.
  EncodableMap expected{{"configured", true}, {"currentVersion", "0.4.1"}, {"currentBuild", "4"}, {"translocated", false}};
  EXPECT_EQ(state.value, EncodableValue(expected));
  const MethodResponse check = call(QStringLiteral("checkForUpdates"));
  EXPECT_EQ(check.code, "unavailable");
  EXPECT_EQ(check.message, QStringLiteral("Updates are not available in this build."));

  bridge->ensureInitialized();
  // The second call must not initialise the library again.
  bridge->ensureInitialized();
  EXPECT_EQ(library.calls.count(QStringLiteral("init")), 1);
  expected.emplace("automaticallyChecks", true);
  EXPECT_EQ(call(QStringLiteral("getState")).value, EncodableValue(expected));
  library.lastCheck = 1700000000;
  // The library counts in seconds and the channel in milliseconds: 1700000000 becomes
  // 1700000000000.
  expected.emplace("lastCheck", std::int64_t(1700000000000));
  EXPECT_EQ(call(QStringLiteral("getState")).value, EncodableValue(expected));
  EXPECT_EQ(call(QStringLiteral("checkForUpdates")).kind, MethodResponse::Kind::success);
  // Only the boolean true switches the checks on. The string "yes" is accepted as a call but
  // reaches the library as off.
  EXPECT_EQ(call(QStringLiteral("setAutomaticallyChecks"), mapOf("enabled", "yes")).kind, MethodResponse::Kind::success);
  EXPECT_TRUE(library.calls.contains(QStringLiteral("auto 0")));
  // Destroying the bridge makes it clean up the library, and nothing may be called on the library
  // after that.
  bridge.reset();
  EXPECT_EQ(library.calls.last(), QStringLiteral("cleanup"));
}

TEST_F(UpdateBridgeTest, UnconfiguredBuilds) {
  struct Case {
    QString feed;
    bool acceptKey;
    QString error;
  } cases[] = {{QString(), true, QStringLiteral("This build has no update feed.")},
               {QStringLiteral("https://updates.invalid/x"), false, QStringLiteral("This build has no valid update signing key.")}};
  for (const Case &c : cases) {
    // The bridge of the previous round has been destroyed by now, so no one else is using the
    // state as it is reset.
    library = {};
    library.acceptKey = c.acceptKey;
    auto bridge = makeBridge({QStringLiteral("0.4.1+4"), c.feed, QStringLiteral("k")});
    bridge->ensureInitialized();
    // Without a feed or an accepted key, ensureInitialized() does not start the library.
    EXPECT_FALSE(library.calls.contains(QStringLiteral("init")));
    const MethodResponse state = call(QStringLiteral("getState"));
    EXPECT_EQ(*state.value.find("configured"), EncodableValue(false));
    EXPECT_EQ(*state.value.find("error"), EncodableValue(c.error));
    // find() gives nullptr for a key that is absent, so this tells a missing entry from one that
    // is false.
    EXPECT_EQ(state.value.find("automaticallyChecks"), nullptr);
    const MethodResponse check = call(QStringLiteral("checkForUpdates"));
    EXPECT_EQ(check.message, c.error);
    const MethodResponse automatic = call(QStringLiteral("setAutomaticallyChecks"), mapOf("enabled", true));
    EXPECT_EQ(automatic.code, "unavailable");
    // Both methods fail when unconfigured, but only checkForUpdates carries the reason in its
    // message.
    EXPECT_EQ(automatic.message, QString());
  }
}

TEST_F(UpdateBridgeTest, SessionBusyAndUnknownMethods) {
  auto bridge = makeBridge();
  call(QStringLiteral("setSessionBusy"), mapOf("busy", true));
  EXPECT_TRUE(bridge->sessionBusy());
  call(QStringLiteral("setSessionBusy"), mapOf("busy", "yes"));
  // The value was true before, so this shows that "yes" actively clears it and is not just
  // ignored.
  EXPECT_FALSE(bridge->sessionBusy());
  EXPECT_EQ(call(QStringLiteral("other")).kind, MethodResponse::Kind::notImplemented);
  // The old bridge goes first, so that two bridges never serve the same channel at once.
  bridge.reset();
  // Without "+" the whole text is the version.
  auto plain = makeBridge(UpdateSettings{QStringLiteral("0.4.1"), {}, {}});
  const MethodResponse state = call(QStringLiteral("getState"));
  EXPECT_EQ(*state.value.find("currentVersion"), EncodableValue("0.4.1"));
  // The build is present but empty, not left out of the map.
  EXPECT_EQ(*state.value.find("currentBuild"), EncodableValue(""));
}

// The library's thread asks for the shutdown; the application's answer (or
// the deadline) finishes the relaunch once.
TEST_F(UpdateBridgeTest, RelaunchFinishesOnTheAnswerOrTheDeadline) {
  // In the first round the application's answer ends the relaunch, in the second the 300 ms
  // deadline does, well within the 5 seconds waited for below.
  for (const bool answers : {true, false}) {
    library = {};
    finished = 0;
    auto bridge = makeBridge(UpdateSettings{QStringLiteral("0.4.1+4"), QStringLiteral("https://u.invalid/a"),
                                            QStringLiteral("k")},
                             std::chrono::milliseconds(300));
    bridge->ensureInitialized();
    int asked = 0;
    // Keeps a copy of the reply alive after the handler returns, so the request stays open.
    std::optional<MethodReply> held;
    MethodChannel(messengers.appEnd(), updatesChannelName)
        .setMethodCallHandler([&](const MethodCall &call, const MethodReply &reply) {
          if (call.method == QStringLiteral("prepareForRelaunch")) {
            ++asked;
            if (answers)
              reply.success(true);
            else
              held = reply; // kept unanswered past the deadline
          }
        });
    // No events are processed during join(), so the callback must return without waiting for this
    // thread. The question to the application is dealt with afterwards, inside waitUntil.
    std::thread([callback = library.shutdownRequested] { callback(); }).join();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(bridge->relaunching());
    // A late answer or a second request changes nothing.
    held.reset();
    std::thread([callback = library.shutdownRequested] { callback(); }).join();
    // Gives work queued by the second request a chance to run, including work that queues more,
    // before the counters are compared.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(asked, 1);
    // The handler refers to locals of this round, so it is removed before they go out of scope.
    MethodChannel(messengers.appEnd(), updatesChannelName).setMethodCallHandler(nullptr);
  }
}

} // namespace
