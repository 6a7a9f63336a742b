// A start that cannot open a window ends with code 1 and a line saying why,
// never with Qt's abort and its advice to reinstall.
#include "windows_host/window_system.h"

#include "tests/support/test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Starts from the real environment, so paths and the like stay, but first drops the three
// variables, so the machine's own display cannot leak into a case. An empty argument leaves its
// variable unset, not set to an empty text.
QProcessEnvironment withDisplay(const QString &platform, const QString &display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  if (!platform.isEmpty())
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  if (!display.isEmpty())
    env.insert(QStringLiteral("DISPLAY"), display);
  return env;
}

TEST(WindowSystemTest, AStartWithoutAReachableDisplayEndsWithOneAndSaysWhy) {
  // The output need only contain `said`, so the second text can stop where the reason for the
  // failure begins.
  struct Case {
    QString platform, display;
    QByteArray said;
  } cases[] = {
      {{}, {}, "tarnwick: cannot open a window: no display is set (neither DISPLAY nor WAYLAND_DISPLAY)."},
      // A display number no server listens on.
      {QStringLiteral("xcb"), QStringLiteral(":8937"), "tarnwick: cannot open a window on the display \":8937\": "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.said.constData());
    QProcess studio;
    studio.setProcessEnvironment(withDisplay(c.platform, c.display));
    // One channel, so the message is found whether it goes to the standard output or the error
    // output.
    studio.setProcessChannelMode(QProcess::MergedChannels);
    studio.start(QStringLiteral(TEST_STUDIO_DIR "/tarnwick"), {});
    // An assertion, because the exit code and output checked below mean nothing before the process
    // has ended.
    ASSERT_TRUE(studio.waitForFinished(60000));
    const QByteArray output = studio.readAll();
    // A crash or abort is caught here; the exit code alone would not tell it from an orderly end.
    EXPECT_EQ(studio.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(studio.exitCode(), 1) << output.constData();
    EXPECT_TRUE(output.contains(c.said)) << output.constData();
    EXPECT_FALSE(output.contains("Reinstalling")) << output.constData();
  }
}

TEST(WindowSystemTest, OnlyAnEnvironmentWithNoDisplayAndNoPlatformIsKnownToFail) {
  using tarnwick::host::missingDisplay;
  EXPECT_TRUE(missingDisplay(withDisplay({}, {})));
  EXPECT_FALSE(missingDisplay(withDisplay({}, QStringLiteral(":0"))));
  EXPECT_FALSE(missingDisplay(withDisplay(QStringLiteral("offscreen"), {})));
  // withDisplay sets no Wayland variable, so it is added by hand to the emptied environment.
  QProcessEnvironment wayland = withDisplay({}, {});
  wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
  EXPECT_FALSE(missingDisplay(wayland));
}

} // namespace
