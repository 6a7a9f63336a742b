/*
 * Checks which addresses are handed to the system's opener, and what the user is told when that
 * fails. A shell script named xdg-open is put on PATH, so no real browser starts and its arguments
 * can be read back. openUrl() reports success as a bool, while openLink() turns a failure into a
 * notice, which the tests catch through the hooks of StudioNotifications.
 */
#include "app/util/open_url.h"

#include "app/platform/host_channels/studio_notifications.h"

#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcorotask.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// A stand-in xdg-open that records each argument on a line of its own.
class FakeOpener : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    _log = _dir.filePath("args.log");
    // The closing "end" line marks one run, so the log shows both how many arguments came and how
    // often the opener ran.
    ASSERT_TRUE(writeScript(_dir.filePath("xdg-open"),
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                _log.toUtf8() + "'; done\necho end >> '" + _log.toUtf8() +
                                "'\n"));
    _path = std::make_unique<PathPrepend>(_dir.path());
  }
  QByteArray recorded() const { return readFile(_log); }

  QTemporaryDir _dir;
  QString _log;
  // Declared last and so destroyed first, before the directory it names is removed.
  std::unique_ptr<PathPrepend> _path;
};

} // namespace

TEST_F(FakeOpener, PassesTheAddressAsTheOnlyArgument) {
  EXPECT_TRUE(awaitTask(openUrl(QUrl("https://example.test/a b?q=$(rm -rf x);echo"))));
  // One line before "end" means one argument. The space is percent-encoded, while "$(" and ";"
  // arrive as plain text because no shell reads the address.
  EXPECT_EQ(recorded(), "https://example.test/a%20b?q=$(rm%20-rf%20x);echo\nend\n");
}

TEST_F(FakeOpener, IgnoresAddressesThatAreNotWebLinks) {
  for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.test/",
                          "-h", "not a url", "https://"})
    EXPECT_FALSE(awaitTask(openUrl(QUrl(url)))) << url;
  // The script creates the log when it runs, so empty here also stands for a log that does not
  // exist.
  EXPECT_EQ(recorded(), "");
}

// A handler that is missing, cannot run or fails (xdg-open with no browser
// to hand the address to) opened nothing; as a link, the user is told so.
TEST(OpenUrl, AMissingOrFailingHandlerOpensNothingAndALinkSaysSo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString opener = dir.filePath("xdg-open");
  const std::pair<const char *, std::optional<QByteArray>> cases[] = {
      {"missing", std::nullopt},
      {"not executable", QByteArray("#!/bin/sh\nexit 0\n")},
      {"failing", QByteArray("#!/bin/sh\nexit 3\n")},
  };
  for (const auto &[name, script] : cases) {
    // Each case starts without an opener, so no script is left over from the case before.
    QFile::remove(opener);
    if (script) {
      ASSERT_TRUE(writeScript(opener, *script));
      if (std::string_view(name) == "not executable")
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Replaces PATH as a whole instead of adding to it; otherwise an xdg-open of the system could
    // be found in the "missing" case.
    EnvGuard path("PATH", dir.path().toUtf8());
    EXPECT_FALSE(awaitTask(openUrl(QUrl("http://127.0.0.1/")), std::chrono::seconds(10))) << name;
    std::vector<QString> told;
    // Answering false says that no desktop notification was shown, which sends the message to the
    // in-window fallback, where it is recorded.
    StudioNotifications::setDesktopAnswers([]() -> QCoro::Task<bool> { co_return false; });
    StudioNotifications::setInWindowFallback([&](QString body) { told.push_back(body); });
    awaitTask(openLink(kPromptGeneratorUrl()), std::chrono::seconds(10));
    // The hooks are static and the fallback refers to the local list, so they must be cleared
    // before it goes out of scope.
    StudioNotifications::setInWindowFallback({});
    StudioNotifications::setDesktopAnswers({});
    EXPECT_EQ(told, std::vector<QString>{"Could not open " + kPromptGeneratorUrl().toString() + "."}) << name;
  }
}

TEST_F(FakeOpener, ALinkThatOpensSaysNothing) {
  std::vector<QString> told;
  // The same hooks as in the failing cases, so an unwanted notice would be caught here.
  StudioNotifications::setDesktopAnswers([]() -> QCoro::Task<bool> { co_return false; });
  StudioNotifications::setInWindowFallback([&](QString body) { told.push_back(body); });
  awaitTask(openLink(kPromptGeneratorUrl()));
  StudioNotifications::setInWindowFallback({});
  StudioNotifications::setDesktopAnswers({});
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(recorded(), kPromptGeneratorUrl().toString().toUtf8() + "\nend\n");
}

TEST(OpenUrl, PromptGeneratorAddress) {
  EXPECT_EQ(kPromptGeneratorUrl().scheme(), "https");
  EXPECT_EQ(kPromptGeneratorUrl().path(), "/start-prompt");
}
