/*
 * Runs LinuxUpdater against a loopback HTTP server whose paths each answer in one particular way,
 * good or broken. A download goes from an appcast item to a part file beside the AppImage, is
 * checked for address, length and signature, and comes back as a VerifiedUpdate that install()
 * puts in the AppImage's place. The tests look at the files on disk as well as the messages, since
 * a failed download must leave the old AppImage alone. Address rules, signature checks and the
 * delayed start are also tested on their own.
 */
#include "app/update/linux/linux_updater.h"

#include "tests/app/update/linux/key_pair.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/evp.h>

#include <sys/stat.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::KeyPair;
using test::LoopbackServer;

QByteArray standIn(const QByteArray &marker) {
  QByteArray script = "#!/bin/sh\necho " + marker + " > \"$(dirname \"$0\")/ran\"\nexit 0\n";
  script.append(QByteArray(3 * 1024 * 1024, '#'));
  return script;
}

// Each test gets its own folder, key pair, server and preferences. relaunched collects the paths
// that would have been started.
class LinuxUpdaterTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    folder = _dir.filePath(QStringLiteral("Apps"));
    appImage = folder + QStringLiteral("/Tarnwick.AppImage");
    appDir = _dir.filePath(QStringLiteral("mnt"));
    ASSERT_TRUE(test::writeScript(appImage, "#!/bin/sh\necho old\n"));
    original = test::readFile(appImage);
    newBytes = standIn("new");
    server.setHandler([this](const test::ReceivedRequest &request, QTcpSocket *socket) { handle(request, socket); });
  }

  // Leaving the key out uses the fixture's own public key. Passing an empty QString is different:
  // it builds an updater with no key at all. The running version is 0.4.1, build 4.
  std::unique_ptr<LinuxUpdater> updater(std::optional<QString> key = std::nullopt) {
    const Environment env{{QStringLiteral("HOME"), _dir.filePath(QStringLiteral("home"))},
                          {QStringLiteral("APPIMAGE"), appImage},
                          {QStringLiteral("APPDIR"), appDir}};
    auto u = std::make_unique<LinuxUpdater>(
        LinuxUpdateConfig{QStringLiteral("https://updates.example/feed"), key.value_or(keys.publicKey())}, env,
        appDir + QStringLiteral("/usr/bin/tarnwick"), std::shared_ptr<HttpClient>(makeHttpClient()),
        []() -> QCoro::Task<std::optional<AppVersion>> { co_return AppVersion{QStringLiteral("0.4.1"), 4}; },
        [this] { return prefs; });
    u->timings = {5s, 5s};
    // Notes the path and reports success, so installing starts no process.
    u->relaunch = [this](const QString &path) {
      relaunched << path;
      return true;
    };
    return u;
  }

  // The length and signature describe newBytes whatever the path, so a path that serves other
  // bytes gives an item that does not match its download.
  AppcastItem item(const QString &path = QStringLiteral("/new.AppImage")) const {
    return {AppVersion{QStringLiteral("0.5.0"), 5}, QUrl(server.url(path)), qint64(newBytes.size()),
            QString::fromLatin1(keys.sign(newBytes).toBase64())};
  }

  void handle(const test::ReceivedRequest &request, QTcpSocket *socket) {
    const QByteArray path = request.target;
    if (path == "/new.AppImage")
      socket->write(LoopbackServer::response(200, newBytes));
    else if (path == "/missing")
      socket->write(LoopbackServer::response(404, "no"));
    else if (path == "/long")
      socket->write(LoopbackServer::response(200, newBytes + "tail"));
    else if (path == "/short-close") {
      // Without a Content-Length, closing the connection is a regular end of the body. The 1000
      // bytes arrive as a complete answer, so it is the length check that has to catch them.
      socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + newBytes.left(1000));
      socket->disconnectFromHost();
    } else if (path == "/short-length") {
      // Here the header promises the full size, so closing after 1000 bytes is a broken transfer
      // and surfaces as a network error instead.
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(newBytes.size()) + "\r\n\r\n" +
                    newBytes.left(1000));
      socket->flush();
      socket->disconnectFromHost();
    } else if (path == "/stall-body") {
      // Sends two bytes of the promised body and leaves the connection open, so just a timeout can
      // end the download.
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(newBytes.size()) + "\r\n\r\nab");
    } else if (path == "/no-head") {
      // keep silent
    } else if (path == "/to-mapped") {
      // The target is this same server under an IPv4-mapped IPv6 address. Following the redirect
      // would therefore work and show up as a second request.
      socket->write(LoopbackServer::response(
          302, "", {{"Location", "http://[::ffff:127.0.0.1]:" + QByteArray::number(server.port()) + "/new.AppImage"}}));
    } else if (path == "/hop") {
      // A relative target stays on the address already accepted, so this redirect may be followed.
      socket->write(LoopbackServer::response(302, "", {{"Location", "/new.AppImage"}}));
    }
  }

  std::optional<VerifiedUpdate> download(LinuxUpdater &u, AppcastItem i, UpdateCancellation c = {}) {
    return test::awaitTask(u.download(std::move(i), c));
  }
  // Returns the message of the update error. A download that succeeds or is cancelled gives a
  // marker text instead, which makes a comparison fail with something readable. Other exception
  // types pass through to the test.
  QString failure(LinuxUpdater &u, AppcastItem i) {
    try {
      download(u, std::move(i));
    } catch (const LinuxUpdateException &e) {
      return e.message();
    }
    return QStringLiteral("(no failure)");
  }
  // Must match the updater's own name for the file, or the checks that it is gone would prove
  // nothing.
  QString part() const { return folder + QStringLiteral("/.Tarnwick-update.part"); }

  QTemporaryDir _dir{test::testRoot() + QStringLiteral("/lu-XXXXXX")};
  QString folder, appImage, appDir;
  QByteArray original, newBytes;
  KeyPair keys;
  LoopbackServer server;
  std::shared_ptr<MemoryPreferencesStore> prefs = std::make_shared<MemoryPreferencesStore>();
  QStringList relaunched;
};

TEST(UpdateAddressTest, OnlyHttpsOrPrivateHttp) {
  struct Case {
    const char *url;
    bool secure;
  } cases[] = {
      {"http://192.168.1.10/u", true}, {"http://127.0.0.1:8/u", true}, {"http://172.31.0.1/", true},
      {"http://10.0.0.5/", true},      {"http://localhost/", true},    {"http://[::1]/", true},
      {"https://any.example/", true},  {"http://172.32.0.1/", false},  {"http://8.8.8.8/", false},
      {"http://192.168.1.300/", false}, {"http://010.1.1.1/", false},  {"http://example.com/", false},
      {"ftp://10.0.0.5/", false},      {"https:///x", false},          {"http://[::ffff:127.0.0.1]/", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(isSecureUpdateUrl(QUrl(QString::fromLatin1(c.url))), c.secure) << c.url;
}

TEST(SignatureTest, OnlyTheExactBytesUnderTheKeyVerify) {
  KeyPair keys, other;
  const QByteArray content = "the update";
  const QString good = QString::fromLatin1(keys.sign(content).toBase64());
  EXPECT_TRUE(verifyEd25519(content, good, keys.publicKey()));
  // One changed byte, "t" to "T", with the length kept the same.
  QByteArray flipped = content;
  flipped[0] = 'T';
  EXPECT_FALSE(verifyEd25519(flipped, good, keys.publicKey()));
  EXPECT_FALSE(verifyEd25519(content, good, other.publicKey()));
  // Still valid Base64, but it decodes to 63 bytes where an Ed25519 signature has 64.
  EXPECT_FALSE(verifyEd25519(content, QString::fromLatin1(keys.sign(content).left(63).toBase64()), keys.publicKey()));
  // Text that is not Base64 and, next, an empty key must give false rather than an exception.
  EXPECT_FALSE(verifyEd25519(content, QStringLiteral("%%%"), keys.publicKey()));
  EXPECT_FALSE(verifyEd25519(content, good, QString()));
  EXPECT_FALSE(LinuxUpdateConfig{}.configured());
  EXPECT_TRUE((LinuxUpdateConfig{QStringLiteral("https://u.example/f"), keys.publicKey()}).configured());
}

TEST_F(LinuxUpdaterTest, AGoodSignatureInstallsTheExactBytes) {
  auto u = updater();
  QList<qint64> progress;
  // Goes through the redirect first, so the check covers the bytes that finally arrive. The
  // callback's first number is the count received so far, which ends at the full size.
  auto verified = test::awaitTask(u->download(item(QStringLiteral("/hop")), {}, [&](qint64 r, qint64) { progress << r; }));
  ASSERT_TRUE(verified);
  EXPECT_EQ(progress.last(), newBytes.size());
  // The part file is executable already before install() is called.
  EXPECT_EQ(QFileInfo(part()).permissions() & QFile::ExeOwner, QFile::ExeOwner);
  test::awaitTask(u->install(*verified));
  EXPECT_EQ(test::readFile(appImage), newBytes);
  // Nothing may be left beside the AppImage once the new one is in place.
  EXPECT_FALSE(QFile::exists(part()));
  EXPECT_EQ(relaunched, QStringList{appImage});
}

TEST_F(LinuxUpdaterTest, ABadSignatureLeavesTheTargetAlone) {
  KeyPair other;
  // First a well-formed key that did not sign this update, then no key. Both are refused with the
  // same message, so a missing key does not switch the check off.
  for (const QString &key : {other.publicKey(), QString()}) {
    auto u = updater(key);
    EXPECT_EQ(failure(*u, item()), QStringLiteral("The download does not carry a valid signature, so it was not installed."));
    EXPECT_FALSE(QFile::exists(part()));
    EXPECT_EQ(test::readFile(appImage), original);
  }
  auto u = updater();
  AppcastItem bad = item();
  // The right key this time, with a signature one byte short.
  bad.signature = QString::fromLatin1(keys.sign(newBytes).left(63).toBase64());
  EXPECT_EQ(failure(*u, bad), QStringLiteral("The download does not carry a valid signature, so it was not installed."));
}

TEST_F(LinuxUpdaterTest, AnswersAndBodiesThatDoNotFitFail) {
  auto u = updater();
  struct Case {
    QString path, message;
  } cases[] = {
      {QStringLiteral("/missing"), QStringLiteral("The download answered 404.")},
      {QStringLiteral("/long"), QStringLiteral("The download is %1 bytes, not the %2 the update feed names.")},
      {QStringLiteral("/short-close"), QStringLiteral("The download is 1000 bytes, not the %2 the update feed names.")},
      {QStringLiteral("/stall-body"), QStringLiteral("The download stopped answering.")},
      {QStringLiteral("/no-head"), QStringLiteral("The download stopped answering.")},
  };
  for (const Case &c : cases) {
    QString expected = c.message;
    // arg() fills the lowest numbered marker first, so %1 has to be filled before %2. For /long
    // that is the full size plus the four bytes of "tail".
    if (expected.contains(QStringLiteral("%1")))
      expected = expected.arg(newBytes.size() + 4);
    if (expected.contains(QStringLiteral("%2")))
      expected = expected.arg(newBytes.size());
    // The two paths that never finish get short limits to keep the test quick; the others get
    // ample time, so a slow machine is not taken for a stall.
    const bool stalls = c.message == QLatin1String("The download stopped answering.");
    u->timings = stalls ? LinuxUpdaterTimings{400ms, 400ms} : LinuxUpdaterTimings{5s, 5s};
    // The long body stops at the first chunk that does not fit, whatever its size.
    const QString got = failure(*u, item(c.path));
    if (c.path == QLatin1String("/long"))
      EXPECT_TRUE(got.startsWith(QStringLiteral("The download is "))) << got.toStdString();
    else
      EXPECT_EQ(got, expected) << c.path.toStdString();
    EXPECT_FALSE(QFile::exists(part())) << c.path.toStdString();
  }
  // Kept out of the table because the rest of this message is the network layer's own wording.
  EXPECT_TRUE(failure(*u, item(QStringLiteral("/short-length"))).startsWith(QStringLiteral("The download failed: ")));
}

TEST_F(LinuxUpdaterTest, AnInsecureRedirectIsNeverFollowed) {
  auto u = updater();
  const QString message = failure(*u, item(QStringLiteral("/to-mapped")));
  EXPECT_TRUE(message.startsWith(QStringLiteral("The update feed names http://[::ffff:127.0.0.1]")));
  EXPECT_TRUE(message.endsWith(QStringLiteral(", which is not an https address.")));
  // One request means the redirect was read but its target never asked, although it would have
  // answered.
  EXPECT_EQ(server.requests().size(), 1);
  // The same rule holds for the address in the feed itself, without any redirect.
  AppcastItem plain = item();
  plain.url = QUrl(QStringLiteral("http://example.com/x"));
  EXPECT_EQ(failure(*u, plain), QStringLiteral("The update feed names http://example.com/x, which is not an https address."));
}

TEST_F(LinuxUpdaterTest, CancelDuringAStallGivesNothingAndOneDownloadAtATime) {
  auto u = updater();
  // Much longer than the 100 ms before the cancel, so the cancel and not the timeout ends the
  // download.
  u->timings = {5s, 5s};
  UpdateCancellation cancel;
  // A QCoro task starts running when it is called, so this download is already under way when the
  // next line asks for a second one.
  auto running = u->download(item(QStringLiteral("/stall-body")), cancel);
  EXPECT_EQ(failure(*u, item()), QStringLiteral("An update is downloading already."));
  // The token is captured by copy, and cancelling the copy reaches the running download, so copies
  // share their state.
  QTimer::singleShot(100ms, &server, [cancel] { cancel.cancel(); });
  // A cancelled download ends with nullopt rather than an exception, and its part file is removed.
  EXPECT_EQ(test::awaitTask(std::move(running)), std::nullopt);
  EXPECT_FALSE(QFile::exists(part()));
}

TEST_F(LinuxUpdaterTest, APartFileSwappedAfterTheCheckIsNotInstalled) {
  auto u = updater();
  auto verified = download(*u, item());
  ASSERT_TRUE(verified);
  QFile::remove(part());
  // The new file holds the very same bytes, so the refusal comes from it being another file than
  // the one checked, not from its content.
  ASSERT_TRUE(test::writeFile(part(), newBytes));
  try {
    test::awaitTask(u->install(*verified));
    FAIL() << "installed";
  } catch (const LinuxUpdateException &e) {
    EXPECT_EQ(e.message(), QStringLiteral("Could not replace ") + appImage +
                               QStringLiteral(": the download changed after it was checked."));
  }
  // The refusal must come before anything is replaced or started.
  EXPECT_EQ(test::readFile(appImage), original);
  EXPECT_TRUE(relaunched.isEmpty());
}

TEST_F(LinuxUpdaterTest, AFolderInThePartFilesPlaceCannotBeReplaced) {
  // A folder with the part file's name cannot be opened for writing. The user gets advice to move
  // the AppImage instead of a bare file error.
  QDir().mkpath(part());
  auto u = updater();
  EXPECT_TRUE(failure(*u, item()).startsWith(QStringLiteral("Tarnwick cannot replace itself in ") + folder +
                                             QStringLiteral(". Move the AppImage")));
}

TEST_F(LinuxUpdaterTest, StateAndTheDailyCheck) {
  auto u = updater();
  const UpdateState state = test::awaitTask(u->state());
  EXPECT_TRUE(state.configured);
  EXPECT_TRUE(state.automaticallyChecks);
  EXPECT_EQ(state.currentBuild, QStringLiteral("4"));
  // Taken once and passed to each check, so the limits below do not shift while the test runs.
  const QDateTime now = QDateTime::currentDateTime();
  // No time of a last check is stored yet, which counts as due.
  EXPECT_TRUE(test::awaitTask(u->isCheckDue(now)));
  // This is 86340 seconds ago, one minute short of a day, so no check is due. Exactly 86400
  // seconds, set below, is enough.
  prefs->setInt(QStringLiteral("linux.updates.last_check"), now.addSecs(-(24 * 3600 - 60)).toMSecsSinceEpoch());
  EXPECT_FALSE(test::awaitTask(u->isCheckDue(now)));
  prefs->setInt(QStringLiteral("linux.updates.last_check"), now.addSecs(-24 * 3600).toMSecsSinceEpoch());
  EXPECT_TRUE(test::awaitTask(u->isCheckDue(now)));
  // The last check is still a full day old here, so the switch alone makes the answer false.
  test::awaitTask(u->setAutomaticallyChecks(false));
  EXPECT_FALSE(test::awaitTask(u->isCheckDue(now)));
  EXPECT_THROW(test::awaitTask(u->check()), LinuxUpdateException);
}

TEST_F(LinuxUpdaterTest, TheNewAppImageStartsOnceTheWaitedProcessEnded) {
  QProcess helper;
  // A process that lives for half a second stands for the old program that has to end first.
  helper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.5")});
  ASSERT_TRUE(helper.waitForStarted());
  ASSERT_TRUE(test::writeFile(appImage, newBytes));
  QFile::setPermissions(appImage, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_TRUE(startAfterExitOf(helper.processId(), appImage));
  // Checked while the helper should still be sleeping; a start that did not wait would have left
  // the file "ran" by now or soon after.
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/ran")));
  ASSERT_TRUE(helper.waitForFinished());
  // The script starts on its own some time after the helper ends, so its file is polled for up to
  // ten seconds rather than expected at once.
  EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(folder + QStringLiteral("/ran")); }, 10s));
}

} // namespace
} // namespace tarnwick
