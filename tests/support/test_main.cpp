// Shared main() of every test program: an offscreen QApplication in a private
// HOME and XDG_RUNTIME_DIR, so tests never touch the developer's own files.
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  // Short base so local socket paths stay well under 100 characters. The
  // pid in the name lets a later run remove the folder if this one never
  // gets to.
  tarnwick::test::removeStaleTestRoots(QStringLiteral("/tmp"));
  QTemporaryDir root(QStringLiteral("/tmp/") + tarnwick::test::testRootPrefix(QCoreApplication::applicationPid()) +
                     QStringLiteral("XXXXXX"));
  if (!root.isValid())
    return 2;
  const QString home = root.filePath(QStringLiteral("home"));
  const QString runtime = root.filePath(QStringLiteral("run"));
  QDir().mkpath(home);
  QDir().mkpath(runtime);
  ::chmod(QFile::encodeName(runtime).constData(), 0700);
  qputenv("TARNWICK_TEST_ROOT", QFile::encodeName(root.path()));
  qputenv("HOME", QFile::encodeName(home));
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  qunsetenv("XDG_CONFIG_HOME");
  qunsetenv("XDG_DATA_HOME");
  qunsetenv("XDG_STATE_HOME");
  qunsetenv("XDG_CACHE_HOME");

  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("tarnwick-tests"));
  QCoreApplication::setApplicationName(QStringLiteral("tarnwick-tests"));
  return RUN_ALL_TESTS();
}
