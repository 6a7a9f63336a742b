#include "tests/support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick::test;

TEST(TestRoots, StaleFoldersOfEndedProgramsAreRemovedOthersKept) {
  QProcess ended;
  qint64 endedPid = 0;
  QObject::connect(&ended, &QProcess::started, &ended, [&] { endedPid = ended.processId(); });
  ended.start(QStringLiteral("/bin/true"), {});
  ASSERT_TRUE(ended.waitForFinished(30000));
  ASSERT_GT(endedPid, 0);

  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  const QString stale = testRootPrefix(endedPid) + QStringLiteral("abc123");
  const QStringList kept = {testRootPrefix(QCoreApplication::applicationPid()) + QStringLiteral("abc123"),
                            QStringLiteral("tw-abc123"), QStringLiteral("other")};
  const QStringList all = QStringList(kept) << stale;
  for (const QString &name : all)
    ASSERT_TRUE(writeFile(parent.filePath(name + QStringLiteral("/home/x")), "x"));

  removeStaleTestRoots(parent.path());
  EXPECT_FALSE(QDir(parent.filePath(stale)).exists());
  for (const QString &name : kept)
    EXPECT_TRUE(QDir(parent.filePath(name)).exists()) << name.toStdString();
}
