#include "app/util/open_url.h"

#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>
#include <qcorotask.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// A stand-in xdg-open that records each argument on a line of its own.
class FakeOpener : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    _log = _dir.filePath("args.log");
    ASSERT_TRUE(writeScript(_dir.filePath("xdg-open"),
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                _log.toUtf8() + "'; done\necho end >> '" + _log.toUtf8() +
                                "'\n"));
    _path = std::make_unique<PathPrepend>(_dir.path());
  }
  QByteArray recorded() const { return readFile(_log); }

  QTemporaryDir _dir;
  QString _log;
  std::unique_ptr<PathPrepend> _path;
};

} // namespace

TEST_F(FakeOpener, PassesTheAddressAsTheOnlyArgument) {
  awaitTask(openUrl(QUrl("https://example.test/a b?q=$(rm -rf x);echo")));
  EXPECT_EQ(recorded(), "https://example.test/a%20b?q=$(rm%20-rf%20x);echo\nend\n");
}

TEST_F(FakeOpener, IgnoresAddressesThatAreNotWebLinks) {
  for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x.test/",
                          "-h", "not a url", "https://"})
    awaitTask(openUrl(QUrl(url)));
  EXPECT_EQ(recorded(), "");
}

TEST(OpenUrl, SwallowsAMissingHandler) {
  EnvGuard path("PATH", "/nonexistent");
  awaitTask(openUrl(QUrl("http://127.0.0.1/")));
  SUCCEED();
}

TEST(OpenUrl, PromptGeneratorAddress) {
  EXPECT_EQ(kPromptGeneratorUrl().scheme(), "https");
  EXPECT_EQ(kPromptGeneratorUrl().path(), "/start-prompt");
}
