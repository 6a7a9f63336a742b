/*
 * Checks the auth store on files in the test root, and the HTTP client and the event stream reader
 * against a scripted server. The fixture starts that server through OpenCodeServe, which gives
 * both the base URL and the authorization the requests carry. A server test therefore sets its
 * script first, then starts, then compares results or error texts word for word.
 */
#include "app/agent/opencode_auth_store.h"
#include "app/agent/opencode_client.h"
#include "app/agent/opencode_serve.h"
#include "app/agent/opencode_sse.h"

#include "tests/app/agent/fake_opencode.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Turns the outcome of a task into text: the error's message, or a fixed word in parentheses that
// equals none of the expected messages.
QString failure(QCoro::Task<void> task) {
  try {
    test::awaitTask(std::move(task));
  } catch (const std::exception &error) {
    return errorText(error);
  }
  return QStringLiteral("(succeeded)");
}

TEST(OpenCodeAuthStoreTest, ReadsOnlyTheKeysOfARegularObjectFile) {
  const QString path = test::testRoot() + "/auth.json";
  struct Case {
    const char *name;
    QByteArray content;
    QStringList ids;
  };
  // The first case also fixes the order: ids come out sorted, though the file names zeta first. In
  // the last one the value alone has kMaxFileBytes bytes and the JSON around it adds 8, so the
  // file is well formed and only its size can rule it out.
  const std::vector<Case> cases = {
      {"object", R"({"zeta":{"key":"s1"},"alpha":{"key":"s2"}})", {"alpha", "zeta"}},
      {"list", R"(["zeta"])", {}},
      {"malformed", "{", {}},
      {"too large", "{\"a\":\"" + QByteArray(OpenCodeAuthStore::kMaxFileBytes, 'x') + "\"}", {}},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(test::writeFile(path, c.content));
    EXPECT_EQ(OpenCodeAuthStore(path).connectedProviderIds(), c.ids) << c.name;
  }
  EXPECT_TRUE(OpenCodeAuthStore(test::testRoot() + "/missing.json").connectedProviderIds().isEmpty());
  EXPECT_TRUE(OpenCodeAuthStore(test::testRoot()).connectedProviderIds().isEmpty()) << "a folder";
  EXPECT_TRUE(OpenCodeAuthStore(std::nullopt).connectedProviderIds().isEmpty());
}

TEST(OpenCodeAuthStoreTest, DefaultPathNeedsAHome) {
  test::EnvGuard home("HOME", "/home/someone");
  EXPECT_EQ(OpenCodeAuthStore::defaultPath(), "/home/someone/.local/share/opencode/auth.json");
  test::EnvGuard noHome("HOME", "");
  test::EnvGuard noProfile("USERPROFILE", "");
  EXPECT_EQ(OpenCodeAuthStore::defaultPath(), std::nullopt);
}

class OpenCodeClientTest : public ::testing::Test {
protected:
  QUrl startServer(QJsonObject script) {
    fake.setScript(std::move(script));
    return test::awaitTask(serve.start(test::testRoot()));
  }
  void TearDown() override { test::awaitTask(serve.stop()); }

  // Declared in the order of need: serve is built from toolchain, and as the last member it is
  // destroyed first.
  test::FakeOpenCode fake;
  FixedToolchainSource toolchain{Toolchain(ToolchainInventory{})};
  OpenCodeServe serve{toolchain};
};

TEST_F(OpenCodeClientTest, CallsFailWithTheirMessages) {
  OpenCodeClient detached;
  // The wrapper turns a task with a result into a Task<void>. Its closure is a temporary that
  // lives to the end of the full expression, and failure() finishes the task within it, so the
  // captured references stay valid.
  EXPECT_EQ(failure([&]() -> QCoro::Task<void> { co_await detached.listModels(); }()),
            "OpenCodeClient is not attached to a server");

  const QUrl base = startServer({{"paths", QJsonObject{{"/config", QJsonObject{{"status", 404}, {"body", "nope"}}},
                                                       {"/provider", QJsonObject{{"body", "[1]"}}},
                                                       {"/config/providers", QJsonObject{{"status", 500}, {"body", "bad"}}}}}});
  OpenCodeClient client;
  client.setBaseUrl(base);
  client.setAuthorization(serve.authorization());
  EXPECT_EQ(failure(client.setDefaultModel("p", "m")), "setDefaultModel failed: 404 nope");
  EXPECT_EQ(failure([&]() -> QCoro::Task<void> { co_await client.listProviders(); }()), "Expected JSON object");
  EXPECT_EQ(failure([&]() -> QCoro::Task<void> { co_await client.listModels(); }()), "HTTP 500: bad");
}

TEST_F(OpenCodeClientTest, EventStreamNeedsItsHeadersAndReportsItsEnd) {
  const QUrl base = startServer({{"events", QJsonArray{QJsonObject{{"event", QJsonObject{{"type", "a"}}}},
                                                        QJsonObject{{"end", true}}}}});
  auto http = makeHttpClient();
  QUrl url = base;
  url.setPath("/event");
  HttpRequest plain("GET", url);
  plain.setHeader("Authorization", serve.authorization());
  // The authorization is right and only the stream's own headers are absent, hence 406 and not
  // 401.
  EXPECT_EQ(test::awaitTask(http->send(std::move(plain)))->statusCode(), 406);

  OpenCodeSse sse;
  QStringList seen;
  // Both signals are connected before connectTo, so no early event is lost, and both write to one
  // list, which shows their order too.
  QObject::connect(&sse, &OpenCodeSse::received, &sse,
                   [&](const OrderedJsonObject &event) { seen.append(jsonTextOf(event, "type").value_or("")); });
  QObject::connect(&sse, &OpenCodeSse::failed, &sse, [&](const QString &message) { seen.append(message); });
  test::awaitTask(sse.connectTo(base, serve.authorization()));
  ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }, 10s));
  EXPECT_EQ(seen, (QStringList{"a", "SSE stream closed"}));
}

TEST_F(OpenCodeClientTest, EventStreamConnectFailsOnABadStatus) {
  const QUrl base = startServer({{"paths", QJsonObject{{"/event", QJsonObject{{"status", 503}}}}}});
  OpenCodeSse sse;
  EXPECT_EQ(failure(sse.connectTo(base, serve.authorization())), "SSE connect failed: HTTP 503");
}

} // namespace
} // namespace tarnwick
