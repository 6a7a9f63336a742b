// scripts/assets/fonts.sh: a tarball is unpacked only when its sha512 is the
// lock's.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ScriptRun {
  int exitCode;
  QString errors;
};

class FontsScript : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(work.isValid());
    // A stand-in package holding the icon font at its place in the real one.
    QDir(work.path()).mkpath("pkg/package/font");
    QFile font(work.filePath("pkg/package/font/lucide.ttf"));
    ASSERT_TRUE(font.open(QIODevice::WriteOnly));
    font.write("not really a font");
    font.close();
    QDir().mkpath(work.filePath("tarballs"));
    ASSERT_EQ(QProcess::execute("tar", {"-czf", work.filePath("tarballs/lucide-static-1.87.0.tgz"),
                                        "-C", work.filePath("pkg"), "package"}),
              0);
  }

  QString sha512Of(const QString &path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return "sha512-" + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha512).toBase64();
  }

  ScriptRun run(const QString &sha) {
    QFile lock(work.filePath("fonts.lock"));
    EXPECT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(("# test\nlucide-static-1.87.0.tgz " + sha + "\n").toUtf8());
    lock.close();
    QProcess script;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("KEST_FONTS_LOCK", lock.fileName());
    env.insert("KEST_FONTS_TARBALLS", work.filePath("tarballs"));
    env.insert("KEST_FONTS_OUT", work.filePath("out"));
    script.setProcessEnvironment(env);
    script.start("bash", {QStringLiteral(TARNWICK_SOURCE_DIR) + "/scripts/assets/fonts.sh"});
    EXPECT_TRUE(script.waitForFinished(30000));
    return {script.exitCode(), QString::fromUtf8(script.readAllStandardError())};
  }

  QTemporaryDir work;
};

TEST_F(FontsScript, CopiesTheFontOfAMatchingTarball) {
  const ScriptRun result = run(sha512Of(work.filePath("tarballs/lucide-static-1.87.0.tgz")));
  EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
  EXPECT_TRUE(QFile::exists(work.filePath("out/lucide.ttf")));
}

TEST_F(FontsScript, RefusesATamperedTarball) {
  const QString locked = sha512Of(work.filePath("tarballs/lucide-static-1.87.0.tgz"));
  QFile tarball(work.filePath("tarballs/lucide-static-1.87.0.tgz"));
  ASSERT_TRUE(tarball.open(QIODevice::Append));
  tarball.write("tampered");
  tarball.close();
  const ScriptRun result = run(locked);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(result.errors.contains("refusing")) << result.errors.toStdString();
  EXPECT_FALSE(QFile::exists(work.filePath("out/lucide.ttf")));
}

} // namespace
