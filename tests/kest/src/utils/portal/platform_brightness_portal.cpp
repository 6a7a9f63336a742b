// The desktop's brightness through a stand-in portal on this program's own
// session bus (it runs under dbus-run-session).
#include "kest/src/utils/platform_brightness.h"

#include "tests/support/test_support.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace kest;
using tarnwick::test::waitUntil;

namespace {

// Runs the FAKE_PORTAL program as a child process for the length of one scope. Its arguments
// choose how it answers, and lines written to its input make it announce settings while a test
// runs.
class FakePortal {
public:
  explicit FakePortal(QStringList arguments) {
    _process.start(QStringLiteral(FAKE_PORTAL), arguments);
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, &_process,
                     [this] { _output += _process.readAllStandardOutput(); });
    // The output is gathered in _output because one read may hold only part of "ready\n".
    // Returning after that line means a Watched declared next finds the portal already up.
    EXPECT_TRUE(waitUntil([this] { return _output.contains("ready\n"); }, std::chrono::seconds(10)));
  }
  ~FakePortal() {
    _process.kill();
    // Waits for the killed process to end, so that it is gone before the next case starts its own
    // portal on the same bus.
    _process.waitForFinished();
  }
  void send(const QByteArray &line) { _process.write(line + '\n'); }

private:
  QProcess _process;
  QByteArray _output;
};

struct Watched {
  // Must stay the first member: members are built in declaration order, and both spies attach to
  // this object. They do so before control returns to the event loop, so an answer that arrives
  // through it is counted.
  std::unique_ptr<KestPlatformBrightness> brightness =
      std::make_unique<KestPlatformBrightness>(KestPlatformBrightness::Source::portal);
  QSignalSpy changed{brightness.get(), &KestPlatformBrightness::changed};
  QSignalSpy ready{brightness.get(), &KestPlatformBrightness::ready};

  Brightness waitReady() {
    EXPECT_TRUE(waitUntil([this] { return brightness->isReady(); }, std::chrono::seconds(10)));
    // Exactly one, so readiness is signalled after construction and not repeated by the time the
    // wait ends.
    EXPECT_EQ(ready.count(), 1);
    return brightness->brightness();
  }
};

TEST(KestPlatformBrightness, FirstAnswerOfEachKindOfPortal) {
  struct Case {
    const char *name;
    QStringList arguments;
    Brightness expected;
  } cases[] = {
      {"1 is dark", {"1"}, Brightness::dark},
      {"0 is light", {"0"}, Brightness::light},
      {"2 (prefers light) is light", {"2"}, Brightness::light},
      {"only Read, variant in a variant", {"--no-read-one", "1"}, Brightness::dark},
      {"a string is light", {"--string", "1"}, Brightness::light},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakePortal portal(c.arguments);
    // Declared after the portal and so destroyed before it: the portal is still running while this
    // goes away.
    Watched watched;
    EXPECT_EQ(watched.waitReady(), c.expected);
    // The first answer is the start value, not a change.
    EXPECT_EQ(watched.changed.count(), 0);
  }
}

// With nobody to answer, the object must still become ready, or waitReady would time out.
TEST(KestPlatformBrightness, NoPortalIsLightWithoutError) {
  Watched watched;
  EXPECT_EQ(watched.waitReady(), Brightness::light);
  EXPECT_EQ(watched.changed.count(), 0);
}

TEST(KestPlatformBrightness, FollowsOnlyChangesOfTheColourScheme) {
  FakePortal portal({"1"});
  Watched watched;
  ASSERT_EQ(watched.waitReady(), Brightness::dark);

  // Another key, then the same value again: neither is a change; the change
  // after them shows they were delivered first.
  portal.send("org.freedesktop.appearance accent-color 0");
  portal.send("org.freedesktop.appearance color-scheme 1");
  portal.send("org.freedesktop.appearance color-scheme 0");
  ASSERT_TRUE(waitUntil([&] { return watched.changed.count() > 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(watched.changed.count(), 1);
  EXPECT_EQ(watched.changed.at(0).at(0).value<Brightness>(), Brightness::light);
  EXPECT_EQ(watched.brightness->brightness(), Brightness::light);

  portal.send("org.freedesktop.appearance color-scheme 1");
  // The spy's count is never reset: the change to light was the first, so this one back to dark is
  // the second.
  ASSERT_TRUE(waitUntil([&] { return watched.changed.count() == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(watched.brightness->brightness(), Brightness::dark);
}

} // namespace
