/*
 * Drives the SDK downloader over real loopback connections: fetching into a .part file beside the
 * target, resuming, retrying and verifying, then the checks and file steps around an install. The
 * fixture supplies a private home folder, a real HTTP client and a fake clock whose pauses return
 * at once. ArchiveServer picks its replies from a script, while CuttingServer breaks off each
 * connection from a thread of its own. Tests that act in mid-transfer start the task with launch()
 * and poll its outcome; the others await the task directly.
 */
#include "app/toolchain/downloads.h"
#include "core/async/one_shot.h"

#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnwick;
using namespace std::chrono;
using namespace std::chrono_literals;
using tarnwick::test::awaitTask;
using tarnwick::test::LoopbackServer;
using tarnwick::test::ReceivedRequest;
using tarnwick::test::waitUntil;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// The seed is fixed, so each call gives the same sequence and a shorter result is a prefix of a
// longer one. A failing run can therefore be repeated with the same bytes.
QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(7);
  for (qint64 i = 0; i < size; ++i)
    bytes[i] = char(generator.bounded(256));
  return bytes;
}

QString sha256Hex(const QByteArray &bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Gives -1 for a missing file, which sets it apart from an empty one. The QFileInfo is made anew
// on each call because one object caches what it read, and tests poll this while the file grows.
qint64 fileSize(const QString &path) {
  const QFileInfo info(path);
  return info.exists() ? info.size() : -1;
}

// How the server answers one GET.
enum class Answer {
  honour,      // 206 for a Range, else 200
  wrongRange,  // 206 whose Content-Range starts at 0
  stale,       // 416
  error500,
  dropHalf,    // announces the whole rest, sends half of it and closes
  stall,       // announces the whole rest, sends `stallAfter` bytes and waits
  noLength,    // 200 without Content-Length, ends by closing
  manual,      // 200 announcing the whole file; the test sends the body
  holdHead,    // takes the request and answers nothing
};

// Serves `content` as an archive, answering GETs by the script, then by
// `otherwise`. Qt may send one GET again on a new connection when a
// connection closes under it, so a test that needs every attempt to fail
// sets `otherwise` rather than scripting one answer per attempt.
class ArchiveServer {
public:
  // The handler captures `this`, so the server object must not be moved once it is built.
  explicit ArchiveServer(QByteArray content) : _content(std::move(content)) {
    _server.setHandler([this](const ReceivedRequest &request, QTcpSocket *socket) { answer(request, socket); });
  }

  QUrl url() const { return QUrl(_server.url(QStringLiteral("/releases/flutter.tar.xz"))); }
  // Appends to the answers not used yet; it does not replace them.
  void script(std::initializer_list<Answer> answers) { _script.insert(_script.end(), answers); }
  const QList<ReceivedRequest> &requests() const { return _server.requests(); }
  void setContent(QByteArray content) { _content = std::move(content); }
  Answer otherwise = Answer::honour;
  // Counted from the start of the rest that is sent, not of the whole file. With 0 the client gets
  // the response head alone.
  qint64 stallAfter = 64 * 1024;
  // The socket of the last request left open by `stall`, `manual` or `holdHead`. It is null until
  // such a request has come, so tests wait on it, and it turns null again when Qt deletes the
  // socket.
  QPointer<QTcpSocket> held;

private:
  // Each request uses up one scripted answer, a GET that Qt sends again included. The switch deals
  // with the answers that take no notice of the requested offset; the other three share the code
  // after it.
  void answer(const ReceivedRequest &request, QTcpSocket *socket) {
    const Answer how = _script.empty() ? otherwise : _script.front();
    if (!_script.empty())
      _script.pop_front();
    const qint64 size = _content.size();
    qint64 from = 0;
    // Takes the digits between "bytes=" and the dash: in "bytes=3145728-" the dash is at index 13,
    // so 7 characters from index 6 give 3145728. An end after the dash is ignored.
    if (const auto range = request.header("range"); range && how != Answer::manual)
      from = range->mid(6, range->indexOf('-') - 6).toLongLong();
    switch (how) {
    case Answer::stale:
      socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
      return;
    case Answer::error500:
      socket->write(LoopbackServer::response(500, "down"));
      return;
    case Answer::wrongRange:
      socket->write(head(206, size, "bytes 0-" + QByteArray::number(size - 1) + "/" + QByteArray::number(size)) +
                    _content);
      return;
    case Answer::noLength:
      socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + _content);
      // Closing is the only sign of the end here. Qt sends what is still queued before it
      // disconnects, so the body arrives whole.
      socket->disconnectFromHost();
      return;
    case Answer::manual:
      socket->write(head(200, size));
      held = socket;
      return;
    case Answer::holdHead:
      held = socket;
      return;
    default:
      break;
    }
    const QByteArray rest = _content.mid(from);
    // A resume from 3145728 in a file of 4194304 bytes is answered with "bytes
    // 3145728-4194303/4194304" and a length of 1048576. The end in Content-Range is inclusive,
    // hence the size less one.
    const QByteArray start = from > 0 ? head(206, rest.size(), "bytes " + QByteArray::number(from) + "-" +
                                                                  QByteArray::number(size - 1) + "/" +
                                                                  QByteArray::number(size))
                                      : head(200, rest.size());
    if (how == Answer::dropHalf) {
      // The head has announced all of the rest, so the early close reads as a broken transfer and
      // not as the end of the file.
      socket->write(start + rest.left(rest.size() / 2));
      socket->disconnectFromHost();
    } else if (how == Answer::stall) {
      socket->write(start + rest.left(stallAfter));
      held = socket;
    } else {
      socket->write(start + rest);
    }
  }

  static QByteArray head(int status, qint64 length, const QByteArray &contentRange = {}) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: " +
                     QByteArray::number(length) + "\r\n";
    if (!contentRange.isEmpty())
      out += "Content-Range: " + contentRange + "\r\n";
    return out + "\r\n";
  }

  LoopbackServer _server;
  QByteArray _content;
  std::deque<Answer> _script;
};

// A task started without waiting for it; the test looks at the outcome.
struct Outcome {
  bool finished = false;
  // Null after a success. Read it only once `finished` is true.
  std::exception_ptr error;
};
// Runs the task to its first suspension and returns while the event loop carries it on. The
// outcome is shared between caller and coroutine, so it lives until both are done with it.
std::shared_ptr<Outcome> launch(QCoro::Task<void> task) {
  auto outcome = std::make_shared<Outcome>();
  // The task and the outcome are parameters, not captures: parameters are moved into the
  // coroutine's frame, whereas captures would die with this temporary lambda at the end of the
  // statement.
  [](QCoro::Task<void> task, std::shared_ptr<Outcome> outcome) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (...) {
      outcome->error = std::current_exception();
    }
    // Set last, so a test that sees it can rely on `error`.
    outcome->finished = true;
  }(std::move(task), outcome);
  return outcome;
}

struct Report {
  std::int64_t received;
  std::int64_t total;
  bool operator==(const Report &) const = default;
};
// Lets a failed comparison print 3145728/4194304 instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Report &r) { return out << r.received << "/" << r.total; }

// The injected clock and pauses: a pause moves the clock on at once.
struct FakeTime {
  InstallTime now = InstallTime(sys_days(2025y / June / 1));
  // Added to the clock at every read, so pieces seem to arrive over time.
  microseconds perRead{0};
  // The length of each pause asked for, in order. Tests compare it to prove how often and how long
  // the downloader held back.
  std::vector<milliseconds> waits;
  std::function<void()> onWait;
};

// Finishes without ever suspending. The pause is recorded and the clock moved before the hook
// runs, so a hook can count the current pause and sees the time at its end. The coroutine holds
// its own share of `time`.
QCoro::Task<void> fakeWait(std::shared_ptr<FakeTime> time, milliseconds duration) {
  time->waits.push_back(duration);
  time->now += duration;
  if (time->onWait)
    time->onWait();
  co_return;
}

class DownloadsTest : public ::testing::Test {
protected:
  DownloadsTest()
      : paths(ToolchainPaths::forHome(home.path(), Environment(), currentHost())),
        client(std::make_shared<DefaultHttpClient>()) {
    // Made up front, so that tests can put a partial or finished archive there before any download
    // starts.
    QDir().mkpath(paths.downloadsDir());
    target = paths.downloadsDir() + "/flutter_3.27.1.tar.xz";
  }

  Downloads::Options options() {
    Downloads::Options options;
    // Captures the shared clock and not the fixture. The step is added before the time is
    // returned, so even the first read is already moved on by `perRead`.
    options.clock = [time = time] {
      time->now += time->perRead;
      return time->now;
    };
    options.wait = [time = time](milliseconds d) { return fakeWait(time, d); };
    return options;
  }
  Downloads make() { return Downloads(client, paths, options()); }

  // An expected size of 0 means that none is known. Reports pile up in `reports` over several
  // fetches, so a test that compares the whole list must clear it between them.
  QCoro::Task<void> fetch(Downloads &downloads, const ArchiveServer &server, std::int64_t expected = 0,
                          std::optional<QString> sha = std::nullopt) {
    return downloads.download(token, expected, [this](std::int64_t r, std::int64_t t) { reports.push_back({r, t}); },
                              target, server.url(), sha);
  }

  // Awaits the task and returns the message of the expected exception type. An exception of
  // another type passes through and fails the test, and a task that succeeds gives a text that
  // matches none of the expected messages.
  template <typename E> QString failure(QCoro::Task<void> task) {
    try {
      awaitTask(std::move(task));
    } catch (const E &error) {
      // InstallCancelled is caught through this template too, so the log is read only for the type
      // that is known to have one.
      if constexpr (std::is_same_v<E, ToolInstallException>)
        lastLog = error.log();
      return error.message();
    }
    return QStringLiteral("no failure");
  }

  // Must stay above `paths`: members are initialised in the order of declaration, and `paths` is
  // built from this folder.
  QTemporaryDir home{tarnwick::test::testRoot() + "/home-XXXXXX"};
  ToolchainPaths paths;
  std::shared_ptr<DefaultHttpClient> client;
  std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
  CancelTokenPtr token = std::make_shared<CancelToken>();
  std::vector<Report> reports;
  std::optional<QString> lastLog;
  QString target;
  QString part() const { return target + ".part"; }
};

const QString kFailed = QStringLiteral("Download failed. Check your internet connection and try again.");
const QString kCorrupted = QStringLiteral(
    "The download was corrupted. Try again \u2014 if it keeps failing, check for a proxy that modifies downloads.");

} // namespace

TEST_F(DownloadsTest, DownloadsAndVerifies) {
  // The 17 extra bytes keep the size off a whole MiB, so the last report cannot come from the MiB
  // spacing alone.
  const QByteArray content = randomBytes(3 * MiB + 17);
  ArchiveServer server(content);
  Downloads downloads = make();
  awaitTask(fetch(downloads, server));
  EXPECT_EQ(tarnwick::test::readFile(target), content);
  EXPECT_FALSE(QFileInfo::exists(part()));
  EXPECT_EQ(reports.back(), (Report{content.size(), content.size()}));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].header("range"), std::nullopt);
  // Without compression the byte counts and range offsets on the wire are those of the file
  // itself.
  EXPECT_EQ(server.requests()[0].header("accept-encoding"), QByteArray("identity"));
  // A digest in upper case matches too.
  awaitTask(downloads.verify(target, sha256Hex(content).toUpper()));
}

TEST_F(DownloadsTest, ResumesAPartialFile) {
  const QByteArray content = randomBytes(4 * MiB);
  tarnwick::test::writeFile(part(), content.left(3 * MiB));
  // Time passes with each read of the clock, although nothing in this test waits.
  time->perRead = 60ms;
  ArchiveServer server(content);
  server.script({Answer::stall});
  // Only the head goes out, so a report at this point can count nothing but the 3 MiB already on
  // disk.
  server.stallAfter = 0;
  Downloads downloads = make();
  const auto outcome = launch(fetch(downloads, server, content.size()));
  // The bytes that were there show before any new one has come.
  ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports, std::vector<Report>{(Report{3 * MiB, content.size()})});
  server.held->write(content.mid(3 * MiB));
  ASSERT_TRUE(waitUntil([&] { return outcome->finished; }));
  ASSERT_FALSE(outcome->error);
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].header("range"), QByteArray("bytes=3145728-"));
  EXPECT_EQ(tarnwick::test::readFile(target), content);
  EXPECT_EQ(reports.back(), (Report{content.size(), content.size()}));
  awaitTask(downloads.verify(target, sha256Hex(content)));
}

TEST_F(DownloadsTest, AServerThatIgnoresTheRangeRestartsFromZero) {
  const QByteArray content = randomBytes(4 * MiB);
  // If the new body were appended to these bytes or mixed with them, the content check at the end
  // would fail.
  tarnwick::test::writeFile(part(), QByteArray(3 * MiB, 'x')); // not even the right bytes
  ArchiveServer server(content);
  server.script({Answer::manual});
  Downloads downloads = make();
  const auto outcome = launch(fetch(downloads, server));
  ASSERT_TRUE(waitUntil([&] { return bool(server.held); }));
  EXPECT_EQ(server.requests()[0].header("range"), QByteArray("bytes=3145728-"));
  // Puts the clock past the 100 ms spacing before any body byte is sent, so reaching one MiB is
  // enough to bring a report.
  time->now += 150ms;
  server.held->write(content.left(3 * MiB / 2));
  ASSERT_TRUE(waitUntil([&] { return !reports.empty(); }));
  // The bytes may arrive in pieces of any size, hence a range. A count that still included the old
  // partial file would be above 3 MiB.
  EXPECT_GE(reports.front().received, MiB);
  EXPECT_LE(reports.front().received, 3 * MiB / 2);
  server.held->write(content.mid(3 * MiB / 2));
  ASSERT_TRUE(waitUntil([&] { return outcome->finished; }));
  ASSERT_FALSE(outcome->error);
  EXPECT_EQ(tarnwick::test::readFile(target), content);
  EXPECT_EQ(reports.back(), (Report{content.size(), content.size()}));
  awaitTask(downloads.verify(target, sha256Hex(content)));
}

TEST_F(DownloadsTest, ARejectedOrMisplacedRangeStartsOverAfterOneSecond) {
  for (const Answer answer : {Answer::stale, Answer::wrongRange}) {
    SCOPED_TRACE(int(answer));
    const QByteArray content = randomBytes(256 * 1024);
    tarnwick::test::writeFile(part(), content.left(1000));
    // Both passes share the fixture, so the first one's pause would otherwise show in the second.
    time->waits.clear();
    ArchiveServer server(content);
    server.script({answer});
    Downloads downloads = make();
    awaitTask(fetch(downloads, server));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].header("range"), QByteArray("bytes=1000-"));
    // No range on the second request: the partial file was given up, not tried again.
    EXPECT_EQ(server.requests()[1].header("range"), std::nullopt);
    EXPECT_EQ(time->waits, std::vector<milliseconds>{1s});
    EXPECT_EQ(tarnwick::test::readFile(target), content);
    awaitTask(downloads.verify(target, sha256Hex(content)));
  }
}

TEST_F(DownloadsTest, ThreeFailedAttemptsEndTheDownload) {
  ArchiveServer server(randomBytes(1000));
  server.otherwise = Answer::error500;
  Downloads downloads = make();
  EXPECT_EQ(failure<ToolInstallException>(fetch(downloads, server)), kFailed);
  // The message for the user stays general, while the log names what went wrong.
  EXPECT_EQ(lastLog, QStringLiteral("Unexpected status 500."));
  // Three attempts, two pauses between them.
  EXPECT_EQ(time->waits, (std::vector<milliseconds>{1s, 3s}));
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(DownloadsTest, ADroppedConnectionIsResumed) {
  const QByteArray content = randomBytes(2 * MiB);
  ArchiveServer server(content);
  server.script({Answer::dropHalf});
  Downloads downloads = make();
  awaitTask(fetch(downloads, server, content.size()));
  ASSERT_EQ(server.requests().size(), 2);
  // The first answer broke off after half of 2 MiB, so the second request starts at byte 1048576.
  EXPECT_EQ(server.requests()[1].header("range"), QByteArray("bytes=1048576-"));
  EXPECT_EQ(time->waits, std::vector<milliseconds>{1s});
  awaitTask(downloads.verify(target, sha256Hex(content)));
}

namespace {

// A server on its own thread that answers each connection at once with the
// next piece of `content` (206 from where the pieces so far end) and closes
// it after `cut` bytes of the body, once it has read the request. The
// answer is in the client's socket by the time the client has written its
// request, as from a fast server on a loaded machine.
class CuttingServer {
public:
  // Port 0 lets the system pick a free one, which getsockname() then reads back. The socket
  // listens before the thread starts, so a client that connects early waits in the queue instead
  // of being refused.
  CuttingServer(QByteArray content, qint64 cut) : _content(std::move(content)), _cut(cut) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(_listener, 8) == 0 &&
        ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0)
      _port = ntohs(address.sin_port);
    _thread = std::thread([this] { serve(); });
  }
  // The shutdown makes the blocked accept() fail, which ends the thread's loop. The socket is
  // closed only after the join, so the thread never uses a descriptor that is already closed.
  ~CuttingServer() {
    ::shutdown(_listener, SHUT_RDWR);
    _thread.join();
    ::close(_listener);
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/flutter.tar.xz").arg(_port)); }
  // Each connection's request head, once the server has read it.
  QList<QByteArray> requests() const {
    const std::lock_guard lock(_mutex);
    return _requests;
  }
  // Counted as soon as a connection is accepted, so it can be ahead of requests() for a moment.
  int connections() const { return _connections; }

private:
  void serve() {
    for (int c; (c = ::accept(_listener, nullptr, nullptr)) >= 0;) {
      // The offset comes from the number of the connection, not from the request: with a cut of
      // 65536 the answers start at 0, 65536 and 131072. The data fits only if the client resumes
      // exactly where the last piece ended.
      const qint64 from = std::min<qint64>(qint64(_connections++) * _cut, _content.size());
      const QByteArray rest = _content.mid(from);
      // Content-Length announces the whole rest although at most `_cut` bytes follow. For 1 MiB
      // the first answer promises 1048576 bytes and delivers 65536, which the client must take for
      // a broken transfer.
      QByteArray answer = (from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(from) +
                                          "-" + QByteArray::number(_content.size() - 1) + "/" +
                                          QByteArray::number(_content.size()) + "\r\n"
                                    : QByteArray("HTTP/1.1 200 OK\r\n")) +
                          "Content-Length: " + QByteArray::number(rest.size()) + "\r\n\r\n" + rest.left(_cut);
      ::send(c, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
      QByteArray request;
      char buffer[4096];
      // Reads up to the blank line that ends the head. Closing a socket with unread input can
      // reset the connection and cost the client bytes it has not read yet.
      for (ssize_t n; !request.contains("\r\n\r\n") && (n = ::recv(c, buffer, sizeof buffer, 0)) > 0;)
        request.append(buffer, n);
      {
        const std::lock_guard lock(_mutex);
        _requests << request.left(request.indexOf("\r\n\r\n"));
      }
      ::close(c);
    }
  }

  // Neither this nor the cut changes after construction, so the thread reads them without the
  // lock.
  const QByteArray _content;
  const qint64 _cut;
  int _listener = -1;
  quint16 _port = 0;
  std::atomic<int> _connections = 0;
  mutable std::mutex _mutex;
  QList<QByteArray> _requests;
  std::thread _thread;
};

// Header names are compared in lower case because HTTP ignores their case. The trim removes the
// space after the colon and the carriage return left by the split: "Range: bytes=65536-\r" gives
// "bytes=65536-".
std::optional<QByteArray> rangeOf(const QByteArray &requestHead) {
  for (const QByteArray &line : requestHead.split('\n'))
    if (line.toLower().startsWith("range:"))
      return line.mid(6).trimmed();
  return std::nullopt;
}

} // namespace

// Every answer breaks off: three requests, each resuming where the last
// ended, a second and then three seconds apart, then the failure. No
// request is sent a second time behind the attempts' backs.
TEST_F(DownloadsTest, ACutOnEveryAttemptIsThreeRequestsEachResumingFurther) {
  const QByteArray content = randomBytes(MiB);
  // The outcome depends on how the client and the server thread interleave, so one pass would
  // prove little.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // A partial file left by the previous round would make the first request a resume.
    QFile::remove(part());
    time->waits.clear();
    CuttingServer server(content, 65536);
    Downloads downloads = make();
    EXPECT_EQ(failure<ToolInstallException>(
                  downloads.download(token, 0, nullptr, target, server.url(), std::nullopt)),
              kFailed);
    // The server counts a connection before it records the request, so wait until both numbers
    // agree.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == server.connections(); }));
    EXPECT_EQ(server.connections(), 3);
    std::vector<std::optional<QByteArray>> ranges;
    for (const QByteArray &request : server.requests())
      ranges.push_back(rangeOf(request));
    EXPECT_EQ(ranges, (std::vector<std::optional<QByteArray>>{std::nullopt, QByteArray("bytes=65536-"),
                                                              QByteArray("bytes=131072-")}));
    EXPECT_EQ(time->waits, (std::vector<milliseconds>{1s, 3s}));
    // The three pieces stay on disk after the failure, 196608 bytes in all.
    EXPECT_EQ(fileSize(part()), 3 * 65536);
  }
}

TEST_F(DownloadsTest, AStalledBodyTimesOutAndIsResumed) {
  const QByteArray content = randomBytes(512 * 1024);
  ArchiveServer server(content);
  server.script({Answer::stall});
  Downloads::Options short_ = options();
  // Far shorter than the test could bear to wait otherwise; only the first answer stalls, and the
  // second request is honoured.
  short_.inactivityLimit = 300ms;
  Downloads downloads(client, paths, short_);
  awaitTask(fetch(downloads, server));
  ASSERT_EQ(server.requests().size(), 2);
  // With 65536 bytes sent before the stall, the resume asks for "bytes=65536-": what came before
  // the time-out is kept.
  EXPECT_EQ(server.requests()[1].header("range"), "bytes=" + QByteArray::number(server.stallAfter) + "-");
  awaitTask(downloads.verify(target, sha256Hex(content)));
}

TEST_F(DownloadsTest, WithoutALengthThePlannedSizeIsTheTotal) {
  const QByteArray content = randomBytes(100000);
  for (const std::int64_t planned : {std::int64_t(content.size()), std::int64_t(0)}) {
    reports.clear();
    ArchiveServer server(content);
    server.script({Answer::noLength});
    Downloads downloads = make();
    awaitTask(fetch(downloads, server, planned));
    // The clock stands still, so the spacing allows no report on the way and only the closing one
    // comes. Its total is the planned size, or 0 when there is none.
    EXPECT_EQ(reports, std::vector<Report>{(Report{content.size(), planned})});
    EXPECT_EQ(tarnwick::test::readFile(target), content);
  }
}

TEST_F(DownloadsTest, MoreThanTheKnownTotalFailsAndLeavesNoPartialFile) {
  const QByteArray content = randomBytes(100000);
  ArchiveServer server(content);
  server.otherwise = Answer::noLength;
  Downloads downloads = make();
  // The plan is 99900 bytes and 100000 arrive. Without a Content-Length the excess shows only
  // while the body is being read.
  EXPECT_EQ(failure<ToolInstallException>(fetch(downloads, server, content.size() - 100)), kFailed);
  EXPECT_EQ(lastLog, QStringLiteral("The server sent more than the 99900 bytes it announced."));
  EXPECT_EQ(time->waits, (std::vector<milliseconds>{1s, 3s}));
  // A partial file longer than the total cannot be the start of the right archive, so it is not
  // kept for a resume.
  EXPECT_FALSE(QFileInfo::exists(part()));
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(DownloadsTest, AFailedWriteEndsTheAttemptWithTheReason) {
  // The part file is a link to a device that is always full.
  ASSERT_TRUE(QFile::link("/dev/full", part()));
  // On Linux /dev/full can be opened, but writing to it fails for lack of space. The error
  // therefore comes from the write and not from the open.
  const QByteArray content = randomBytes(3 * MiB);
  ArchiveServer server(content);
  Downloads downloads = make();
  EXPECT_EQ(failure<ToolInstallException>(fetch(downloads, server, content.size())), kFailed);
  ASSERT_TRUE(lastLog);
  EXPECT_TRUE(lastLog->startsWith("Could not write " + part())) << lastLog->toStdString();
  EXPECT_FALSE(QFileInfo::exists(target));
  // Removes the link, not the device behind it.
  QFile::remove(part());
}

TEST_F(DownloadsTest, ProgressAtMostEvery100msAndEveryMiB) {
  const QByteArray content = randomBytes(4 * MiB);
  ArchiveServer server(content);
  server.script({Answer::manual});
  Downloads downloads = make();
  const auto outcome = launch(fetch(downloads, server));
  ASSERT_TRUE(waitUntil([&] { return bool(server.held); }));

  // Each step: move the clock on, send bytes, wait until they are written
  // and for the reports the step brings.
  struct Step {
    milliseconds advance;
    qint64 bytes;
    size_t reportsAfter;
  };
  // A report needs both 100 ms and one MiB since the last one. The totals sent are 1.5, 1.5, 2,
  // 2.5 and 3.5 MiB, the last two with 1024 bytes more. The first report therefore comes at 1.5
  // MiB and the second once 2.5 MiB is reached.
  const Step steps[] = {
      {0ms, 3 * MiB / 2, 0},      // a MiB, but no time has passed
      {150ms, 0, 1},              // the burst stalls; once the time has passed, a report
      {150ms, MiB / 2, 1},        // time, but half a MiB since
      {0ms, MiB / 2 + 1024, 2},   // a MiB since: a report
      {50ms, MiB, 2},             // a MiB, but only 50 ms
  };
  qint64 sent = 0;
  for (const Step &step : steps) {
    time->now += step.advance;
    if (step.bytes > 0)
      server.held->write(content.mid(sent, step.bytes));
    sent += step.bytes;
    // Polling the file size proves that the downloader has handled the step's bytes before the
    // clock moves again. The wait accepts extra reports; the exact check after it does not.
    ASSERT_TRUE(waitUntil([&] { return fileSize(part()) == sent && reports.size() >= step.reportsAfter; }))
        << sent << " bytes sent, " << fileSize(part()) << " written, " << reports.size() << " reports";
    ASSERT_EQ(reports.size(), step.reportsAfter) << "after " << sent << " bytes";
  }
  // A step's bytes may arrive in several pieces: the report comes with the
  // piece that meets both conditions.
  EXPECT_EQ(reports[0].received, 3 * MiB / 2);
  // At least one MiB after the first report, and no more than had been sent when the fourth step
  // ended.
  EXPECT_GE(reports[1].received, reports[0].received + MiB);
  EXPECT_LE(reports[1].received, 5 * MiB / 2 + 1024);
  EXPECT_EQ(reports[1].total, content.size());
  server.held->write(content.mid(sent));
  ASSERT_TRUE(waitUntil([&] { return outcome->finished; }));
  ASSERT_FALSE(outcome->error);
  // Only 50 ms have passed since the second report, so the third shows that the closing report
  // ignores the spacing.
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports.back(), (Report{content.size(), content.size()}));
}

TEST_F(DownloadsTest, AnArchiveAlreadyThereIsReusedWhenItMatches) {
  const QByteArray content = randomBytes(300000);
  tarnwick::test::writeFile(target, content);
  ArchiveServer server(content);
  Downloads downloads = make();
  awaitTask(fetch(downloads, server, content.size(), sha256Hex(content)));
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(reports, std::vector<Report>{(Report{content.size(), content.size()})});
  awaitTask(downloads.verify(target, sha256Hex(content)));

  // A corrupted one is deleted and fetched again.
  QByteArray corrupted = content;
  // One flipped bit leaves the size as it was, so only the digest can tell the file is wrong.
  corrupted[1000] = char(corrupted[1000] ^ 1);
  tarnwick::test::writeFile(target, corrupted);
  awaitTask(fetch(downloads, server, content.size(), sha256Hex(content)));
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_EQ(tarnwick::test::readFile(target), content);
  awaitTask(downloads.verify(target, sha256Hex(content)));
}

TEST_F(DownloadsTest, ACorruptedDownloadIsDeleted) {
  const QByteArray content = randomBytes(300000);
  QByteArray altered = content;
  altered[5] = char(altered[5] ^ 0x40);
  ArchiveServer server(altered);
  Downloads downloads = make();
  // Succeeds, because no digest is passed and the length is right; the damage is left for verify()
  // to find.
  awaitTask(fetch(downloads, server));
  EXPECT_EQ(failure<ToolInstallException>(downloads.verify(target, sha256Hex(content))), kCorrupted);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_FALSE(QFileInfo::exists(part()));

  // A file this object did not download is read and checked too.
  tarnwick::test::writeFile(target, altered);
  Downloads fresh = make();
  EXPECT_EQ(failure<ToolInstallException>(fresh.verify(target, sha256Hex(content))), kCorrupted);
  EXPECT_FALSE(QFileInfo::exists(target));
}

// The body stalls after its first bytes: the cancel alone ends the
// transfer, long before the time-out would.
TEST_F(DownloadsTest, CancellingAStalledBodyEndsItAtOnceAndKeepsThePartialFile) {
  const QByteArray content = randomBytes(2 * MiB);
  ArchiveServer server(content);
  server.script({Answer::manual});
  Downloads::Options patient = options();
  patient.inactivityLimit = 10min;
  Downloads downloads(client, paths, patient);
  const auto outcome = launch(fetch(downloads, server));
  ASSERT_TRUE(waitUntil([&] { return bool(server.held); }));
  server.held->write(content.left(100000));
  // Wait for the bytes to be on disk before the cancel, or the size checked at the end would
  // depend on timing.
  ASSERT_TRUE(waitUntil([&] { return fileSize(part()) == 100000; }));
  token->cancel();
  ASSERT_TRUE(waitUntil([&] { return outcome->finished; })) << "the cancel waited for more bytes";
  EXPECT_THROW(std::rethrow_exception(outcome->error), InstallCancelled);
  EXPECT_EQ(fileSize(part()), 100000);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_EQ(server.requests().size(), 1);
}

// Far below the response head's 30 s time-out: a cancel that waits for it
// fails the bound.
constexpr milliseconds kCancelBound = 5s;

// The server took the request and holds the response head, for a first
// download and for a resume: the cancel ends the wait, which is no failed
// attempt, and the partial file stays as it was.
TEST_F(DownloadsTest, CancellingWhileTheHeadIsHeldEndsAtOnceAndKeepsThePartialFile) {
  const QByteArray content = randomBytes(200000);
  for (const qint64 partial : {qint64(0), qint64(50000)}) {
    QFile::remove(part());
    if (partial > 0) {
      ASSERT_TRUE(tarnwick::test::writeFile(part(), content.left(partial)));
    }
    // The token of the first pass is already cancelled and would end the second download before it
    // sent a request.
    token = std::make_shared<CancelToken>();
    ArchiveServer server(content);
    server.otherwise = Answer::holdHead;
    Downloads downloads = make();
    const auto outcome = launch(fetch(downloads, server));
    ASSERT_TRUE(waitUntil([&] { return bool(server.held); }));
    token->cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome->finished; }, kCancelBound))
        << "the cancel waited for the response head's time-out";
    EXPECT_THROW(std::rethrow_exception(outcome->error), InstallCancelled);
    EXPECT_TRUE(time->waits.empty());
    EXPECT_EQ(server.requests().size(), 1);
    // -1 means that no partial file was created at all when the cancel came before the first
    // response head.
    EXPECT_EQ(fileSize(part()), partial > 0 ? partial : -1);
    EXPECT_FALSE(QFileInfo::exists(target));
  }
}

// A cancel in the pause after a failed attempt ends the pause.
TEST_F(DownloadsTest, CancellingInThePauseBetweenAttemptsEndsItAtOnce) {
  ArchiveServer server(randomBytes(1000));
  server.otherwise = Answer::error500;
  // The local variable hides the fixture's method of the same name, hence `this->`.
  Downloads::Options options = this->options();
  // A pause that lasts until the test ends it.
  OneShot<void> pauseOver;
  bool paused = false;
  options.wait = [&](milliseconds) -> QCoro::Task<void> {
    paused = true;
    // The inner coroutine takes its own handle to the pause as a parameter. The lambda around it
    // is an ordinary function, so `paused` is set as soon as it is called.
    return [](OneShot<void> over) -> QCoro::Task<void> { co_await over; }(pauseOver);
  };
  Downloads downloads(client, paths, options);
  const auto outcome = launch(fetch(downloads, server));
  ASSERT_TRUE(waitUntil([&] { return paused; }));
  token->cancel();
  // The result is kept and the pause released before the assertion, so a download that ignored the
  // cancel can still run on instead of hanging on a pause that never ends.
  const bool ended = waitUntil([&] { return outcome->finished; }, kCancelBound);
  pauseOver.settle();
  ASSERT_TRUE(ended) << "the cancel waited for the pause";
  EXPECT_THROW(std::rethrow_exception(outcome->error), InstallCancelled);
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(DownloadsTest, CancellingDuringTheLongWaitEndsAfterItWithoutARequest) {
  ArchiveServer server(randomBytes(1000));
  server.otherwise = Answer::error500;
  qsizetype requestsAtCancel = -1;
  time->onWait = [&] {
    // The second pause is the one of 3 s. fakeWait() records a pause before it calls the hook, so
    // the count already includes it.
    if (time->waits.size() == 2) {
      token->cancel();
      requestsAtCancel = server.requests().size();
    }
  };
  Downloads downloads = make();
  EXPECT_EQ(failure<InstallCancelled>(fetch(downloads, server)), InstallCancelled().message());
  EXPECT_EQ(time->waits, (std::vector<milliseconds>{1s, 3s}));
  // Not exactly 2, because Qt may send a GET again. What matters is that the number stays the same
  // after the cancel.
  EXPECT_GE(requestsAtCancel, 2);
  EXPECT_EQ(server.requests().size(), requestsAtCancel);
}

TEST_F(DownloadsTest, DiskSpaceNeedsThreeTimesTheDownload) {
  Downloads::Options withFree = options();
  std::optional<std::int64_t> free = 4'000'000'000;
  // Captured by reference, so the reset further down reaches the copy of the options inside
  // `downloads`.
  withFree.freeBytes = [&free](const QString &) { return free; };
  const Downloads downloads(client, paths, withFree);
  // Three times 1300 MB is 3900 MB, just under the 4000 MB free; three times 1500 MB is 4500 MB
  // and fails.
  EXPECT_NO_THROW(downloads.checkDiskSpace(home.path(), 1'300'000'000));
  try {
    downloads.checkDiskSpace(home.path(), 1'500'000'000);
    ADD_FAILURE() << "no failure";
  } catch (const ToolInstallException &error) {
    EXPECT_EQ(error.message(), QStringLiteral("Not enough disk space: needs 4500 MB, 4000 MB free."));
  }
  // Unknown sizes and unknown free space skip the check.
  EXPECT_NO_THROW(downloads.checkDiskSpace(home.path(), 0));
  // Three times this size is far beyond the free space, yet nothing is thrown: so large a number
  // counts as unknown, just as 0 does.
  EXPECT_NO_THROW(downloads.checkDiskSpace(home.path(), std::int64_t(1) << 60));
  free.reset();
  EXPECT_NO_THROW(downloads.checkDiskSpace(home.path(), 1'500'000'000));

  EXPECT_GT(Downloads::freeBytes(home.path()).value_or(0), 0);
  EXPECT_EQ(Downloads::freeBytes(home.path() + "/missing"), std::nullopt);
}

TEST(DownloadsText, MegabytesRoundHalvesAwayFromZero) {
  // A megabyte is a million bytes here. 2500000 is 2.5 and gives 3, where rounding to even would
  // give 2, and -2.5 goes to -3.
  const std::pair<std::int64_t, const char *> cases[] = {
      {0, "0 MB"}, {499999, "0 MB"}, {500000, "1 MB"}, {1499999, "1 MB"}, {2500000, "3 MB"}, {-2500000, "-3 MB"},
  };
  for (const auto &[bytes, text] : cases)
    EXPECT_EQ(Downloads::mb(bytes), QString::fromLatin1(text)) << bytes;
}

TEST_F(DownloadsTest, TheInstallFolderGuard) {
  const Downloads downloads = make();
  const QString folder = paths.flutterInstallDir();
  EXPECT_NO_THROW(downloads.checkTarget(folder, std::nullopt)); // missing

  QDir().mkpath(folder);
  EXPECT_NO_THROW(downloads.checkTarget(folder, std::nullopt));
  EXPECT_FALSE(QFileInfo::exists(folder)) << "an empty leftover is removed";

  tarnwick::test::writeFile(folder + "/notes.txt", "mine");
  QString message;
  try {
    downloads.checkTarget(folder, std::nullopt);
  } catch (const ToolInstallException &error) {
    message = error.message();
  }
  EXPECT_EQ(message, QStringLiteral("~/develop/flutter already exists, and Tarnwick did not put it there. "
                           "Move it somewhere else and try again."));
  const RecordedInstall ours{ToolId::flutter, folder, "3.27.1", InstallTime(), {}};
  // The record names this very folder, so it may be replaced even though it holds files. The check
  // itself deletes nothing in it.
  EXPECT_NO_THROW(downloads.checkTarget(folder, ours));
  EXPECT_TRUE(QFileInfo::exists(folder + "/notes.txt"));
  RecordedInstall pathless = ours;
  // A record without a path cannot show that this folder is the recorded one, so the folder counts
  // as foreign.
  pathless.path.reset();
  EXPECT_THROW(downloads.checkTarget(folder, pathless), ToolInstallException);

  // Windows paths compare without letter case.
  const Downloads onWindows(client, ToolchainPaths::forHome(home.path(), Environment(), HostPlatform(HostOs::windows)),
                            options());
  RecordedInstall upper = ours;
  upper.path = folder.toUpper();
  EXPECT_NO_THROW(onWindows.checkTarget(folder, upper));
  // The same record under the current host's rules: there the upper-case path is a different
  // folder.
  EXPECT_THROW(downloads.checkTarget(folder, upper), ToolInstallException);
}

TEST_F(DownloadsTest, ALinkAtTheInstallFolderIsNeverTakenForALeftover) {
  const Downloads downloads = make();
  const QString elsewhere = home.path() + "/elsewhere";
  QDir().mkpath(elsewhere);
  // Makes only the parent, because the link itself must take the place of the install folder.
  QDir().mkpath(QFileInfo(paths.flutterInstallDir()).path());
  // The link leads to an empty folder, so a check that followed it would see an empty leftover and
  // remove it.
  ASSERT_TRUE(QFile::link(elsewhere, paths.flutterInstallDir()));
  EXPECT_THROW(downloads.checkTarget(paths.flutterInstallDir(), std::nullopt), ToolInstallException);
  EXPECT_TRUE(QFileInfo(paths.flutterInstallDir()).isSymLink());
  EXPECT_TRUE(QFileInfo(elsewhere).isDir());
}

TEST_F(DownloadsTest, PrettyPathsUnderHome) {
  const Downloads downloads = make();
  EXPECT_EQ(downloads.pretty(home.path() + "/develop/flutter"), "~/develop/flutter");
  EXPECT_EQ(downloads.pretty("/opt/flutter"), "/opt/flutter");
}

TEST_F(DownloadsTest, StampIsTheClockInMicroseconds) {
  // The last digits are not zero, so a stamp cut to milliseconds would show.
  time->now = InstallTime(microseconds(1718000000123456));
  EXPECT_EQ(make().stamp(), "1718000000123456");
}

TEST_F(DownloadsTest, DeletingQuietly) {
  const QString folder = home.path() + "/stage";
  const QString kept = home.path() + "/kept";
  tarnwick::test::writeFile(folder + "/a/b.txt", "b");
  tarnwick::test::writeFile(kept + "/c.txt", "c");
  ASSERT_TRUE(QFile::link(kept, folder + "/a/link"));
  Downloads::deleteQuietly(folder);
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(QFileInfo::exists(kept + "/c.txt")) << "a link goes, not what it points to";

  // Here the path to delete is itself a link, unlike the one met inside the folder above.
  ASSERT_TRUE(QFile::link(kept, home.path() + "/top-link"));
  Downloads::deleteQuietly(home.path() + "/top-link");
  EXPECT_FALSE(QFileInfo(home.path() + "/top-link").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(kept + "/c.txt"));
  EXPECT_NO_FATAL_FAILURE(Downloads::deleteQuietly(home.path() + "/missing"));
}

TEST_F(DownloadsTest, RenameRetriesOnlyOnWindows) {
  const QString from = home.path() + "/staging/flutter";
  const QString to = home.path() + "/develop/flutter";
  struct Case {
    HostOs os;
    seconds blockedFor;
    bool succeeds;
    std::vector<milliseconds> waits;
  };
  // On Windows the pauses add up to 1, 3 and 6 s, so a block of 5 s is gone at the third and the
  // next try succeeds. Four pauses reach only 10 s, so a block of 15 s outlasts them. Linux fails
  // at the first try without a pause.
  const Case cases[] = {
      {HostOs::linux, 5s, false, {}},
      {HostOs::windows, 5s, true, {1s, 2s, 3s}},
      {HostOs::windows, 15s, false, {1s, 2s, 3s, 4s}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(hostOsName(c.os).toStdString() + " " + std::to_string(c.blockedFor.count()));
    // Clears what the previous case left, whether its rename went through or not.
    Downloads::deleteQuietly(home.path() + "/staging");
    Downloads::deleteQuietly(home.path() + "/develop");
    tarnwick::test::writeFile(from + "/bin/flutter", "sdk");
    // A non-empty folder at the new path blocks the rename until it goes.
    tarnwick::test::writeFile(to + "/lock", "held");
    time->waits.clear();
    const InstallTime blockedUntil = time->now + c.blockedFor;
    time->onWait = [&] {
      // Only the file goes. The folder left at the new path is then empty, and a POSIX rename may
      // replace an empty folder.
      if (time->now >= blockedUntil)
        QFile::remove(to + "/lock");
    };
    Downloads downloads(client, ToolchainPaths::forHome(home.path(), Environment(), HostPlatform(c.os)), options());
    bool failed = false;
    try {
      awaitTask(downloads.renameWithRetry(from, to));
    } catch (const FileSystemException &) {
      failed = true;
    }
    EXPECT_EQ(!failed, c.succeeds);
    EXPECT_EQ(QFileInfo::exists(to + "/bin/flutter"), c.succeeds);
    EXPECT_EQ(time->waits, c.waits);
  }
  // The hook refers to variables of the loop that no longer exist.
  time->onWait = nullptr;
}

namespace {

// A small SDK tree with an executable launcher, packed both ways.
struct FakeSdk {
  explicit FakeSdk(const QString &root) : folder(root + "/sdk") {
    tarnwick::test::writeScript(folder + "/flutter/bin/flutter", "echo 'Flutter 3.27.1'\n");
    tarnwick::test::writeFile(folder + "/flutter/version", "3.27.1\n");
    tarnwick::test::writeFile(folder + "/flutter/packages/flutter/lib/material.dart", "library material;\n");
    tarXz = root + "/flutter_3.27.1.tar.xz";
    zip = root + "/flutter_3.27.1.zip";
    // tar is told the folder with -C, while zip goes by the working directory that run() sets.
    // Either way the paths in the archive begin with flutter/.
    run("/usr/bin/tar", {"-cJf", tarXz, "-C", folder, "flutter"});
    run("zip", {"-qr", zip, "flutter"});
  }
  void run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Once a step has failed, `ok` stays false. A program that cannot be started also counts as a
    // failure, because waitForFinished() then returns false.
    ok = ok && process.waitForFinished(30000) && process.exitCode() == 0;
  }
  QString folder, tarXz, zip;
  bool ok = true;
};

} // namespace

TEST_F(DownloadsTest, UnpacksTarXzAndZip) {
  const FakeSdk sdk(home.path());
  ASSERT_TRUE(sdk.ok);
  Downloads downloads = make();
  for (const QString &archive : {sdk.tarXz, sdk.zip}) {
    SCOPED_TRACE(archive.toStdString());
    // The fake clock stands still, so stamp() gives both passes the same digits. The suffix, "xz"
    // or "zip", keeps their folders apart.
    const QString staging = home.path() + "/develop/.flutter-install-" + downloads.stamp() + QFileInfo(archive).suffix();
    awaitTask(downloads.unzip(archive, staging));
    const QFileInfo launcher(staging + "/flutter/bin/flutter");
    // Unpacking must carry over the executable bit from both formats, or the launcher could not be
    // run.
    EXPECT_TRUE(launcher.isExecutable());
    EXPECT_EQ(tarnwick::test::readFile(staging + "/flutter/version"), "3.27.1\n");
    EXPECT_TRUE(QFileInfo::exists(staging + "/flutter/packages/flutter/lib/material.dart"));
  }
}

TEST_F(DownloadsTest, ABrokenArchiveGivesTheToolsOutput) {
  Downloads downloads = make();
  // The content is the same text both times; the ending of the name decides how it is unpacked, so
  // the failure of each tool is covered.
  for (const char *name : {"broken.tar.xz", "broken.zip"}) {
    SCOPED_TRACE(name);
    const QString archive = home.path() + "/" + name;
    tarnwick::test::writeFile(archive, "this is not an archive");
    try {
      awaitTask(downloads.unzip(archive, home.path() + "/out"));
      ADD_FAILURE() << "no failure";
    } catch (const ToolInstallException &error) {
      EXPECT_EQ(error.message(), "Could not unpack Flutter.");
      ASSERT_TRUE(error.output());
      EXPECT_FALSE(error.output()->isEmpty());
      EXPECT_TRUE(error.log());
    }
  }
}

TEST(UnpackCommand, SystemToolsPerHost) {
  const HostPlatform windows(HostOs::windows);
  const Environment withRoot({{"SYSTEMROOT", "D:\\Win"}}, true);
  // unpackCommand() only builds the command and runs nothing, so the choices for other hosts can
  // be checked on this one.
  const UnpackCommand onWindows = unpackCommand(windows, withRoot, "C:\\dl\\flutter.zip", "C:\\dev\\.stage");
  EXPECT_EQ(onWindows.program, "D:\\Win\\System32\\tar.exe");
  EXPECT_EQ(onWindows.arguments, (QStringList{"-xf", "C:\\dl\\flutter.zip", "-C", "C:\\dev\\.stage"}));
  // Without SYSTEMROOT the usual Windows folder is assumed.
  EXPECT_EQ(unpackCommand(windows, Environment({}, true), "a.zip", "b").program, "C:\\Windows\\System32\\tar.exe");

  const HostPlatform macos(HostOs::macos);
  EXPECT_EQ(unpackCommand(macos, Environment(), "/d/f.tar.xz", "/s").arguments,
            (QStringList{"-xJf", "/d/f.tar.xz", "-C", "/s"}));
  const UnpackCommand zip = unpackCommand(macos, Environment(), "/d/f.zip", "/s");
  EXPECT_EQ(zip.program, "/usr/bin/unzip");
  // With -o unzip overwrites files without asking, so it cannot stop to wait for an answer. The
  // target folder follows -d here, where tar takes -C.
  EXPECT_EQ(zip.arguments, (QStringList{"-q", "-o", "/d/f.zip", "-d", "/s"}));
}
