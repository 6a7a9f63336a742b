/*
 * Tests how the temp folder is chosen: the runtime folder if it passes the checks, else a folder
 * named after the user under a fallback parent, else none. Real folders, links and modes under the
 * test root drive the choice.
 */
#include "core/util/studio_temp_dir.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick {
namespace {

// The mode is set by a separate chmod because the one given at creation is cut by the process's
// umask.
QString freshFolder(const QString &name, mode_t mode) {
  const QString path = test::testRoot() + "/" + name;
  QDir().mkpath(path);
  ::chmod(QFile::encodeName(path).constData(), mode);
  return path;
}

// The effective user id keeps the folders of different users apart under a shared parent.
QString ownName() { return QStringLiteral("tarnwick-%1").arg(::geteuid()); }

TEST(StudioTempDir, TakesARuntimeFolderOnlyWhenAbsoluteRealAndClosed) {
  const QString closed = freshFolder("rt-closed", 0700);
  const QString open = freshFolder("rt-open", 0755);
  const QString link = test::testRoot() + "/rt-link";
  QFile::link(closed, link);
  // A trailing slash is accepted but not kept in the answer. The relative "rt-closed" is refused
  // by its form.
  struct Case {
    QString runtime;
    bool taken;
  } cases[] = {
      {closed, true}, {closed + "/", true}, {open, false}, {link, false},
      {"rt-closed", false}, {"", false}, {closed + "/missing", false},
  };
  for (const Case &c : cases) {
    // Each runtime value gets a parent of its own, so no case finds a fallback folder made by
    // another.
    const QString parent = freshFolder("fb-" + QString::number(qHash(c.runtime)), 0755);
    const std::optional<QString> dir = detail::studioTempDirFrom(c.runtime, parent);
    ASSERT_TRUE(dir) << c.runtime.toStdString();
    EXPECT_EQ(*dir, c.taken ? closed : parent + "/" + ownName()) << c.runtime.toStdString();
  }
}

TEST(StudioTempDir, CreatesTheFallbackClosedToOthers) {
  const QString parent = freshFolder("fb-create", 0755);
  const std::optional<QString> dir = detail::studioTempDirFrom({}, parent);
  ASSERT_TRUE(dir);
  // lstat looks at the entry itself, where stat would follow a link.
  struct stat info {};
  ASSERT_EQ(::lstat(QFile::encodeName(*dir).constData(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Found again on the next call.
  EXPECT_EQ(detail::studioTempDirFrom({}, parent), dir);
}

TEST(StudioTempDir, RefusesAFallbackThatIsALinkOrOpenToOthers) {
  const QString linked = freshFolder("fb-linked", 0755);
  const QString target = freshFolder("fb-target", 0700);
  // The target is a closed folder of the same user, so only the link can be the reason to refuse.
  ASSERT_TRUE(QFile::link(target, linked + "/" + ownName()));
  EXPECT_EQ(detail::studioTempDirFrom({}, linked), std::nullopt);

  const QString opened = freshFolder("fb-opened", 0755);
  // A folder already there with wider rights is refused, not narrowed to 0700.
  freshFolder("fb-opened/" + ownName(), 0755);
  EXPECT_EQ(detail::studioTempDirFrom({}, opened), std::nullopt);

  const QString file = freshFolder("fb-file", 0755);
  ASSERT_TRUE(test::writeFile(file + "/" + ownName(), "x"));
  EXPECT_EQ(detail::studioTempDirFrom({}, file), std::nullopt);
}

TEST(StudioTempDir, UsesTheTestRuntimeFolder) {
  EXPECT_EQ(studioTempDir(), QDir::cleanPath(qEnvironmentVariable("XDG_RUNTIME_DIR")));
}

} // namespace
} // namespace tarnwick
