// Downloading and verifying an archive from a loopback server into the
// downloads folder, against two baselines over the same bytes: a plain copy
// (fetched and written, nothing hashed) and SHA-256 alone over the bytes in
// memory. Hashing runs beside the body, so download and verify together
// should take little longer than the slower of the two.
//
// Each repetition times one pass of each side, interleaved, in rotating
// order; the program prints the median throughput ratio against each
// baseline beside the goal. The files are in /dev/shm where it exists, so
// a shared disk's stalls stay out of the result; many shorter repetitions
// let the median ride over the rest of the machine's load.
// Usage: toolchain_download_bench [repetitions] [MiB] (11 and 128)

#include "app/toolchain/downloads.h"

#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "bench/support/goal.h"
#include "bench/support/median.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using tarnwick::bench::median;

using namespace tarnwick;
using tarnwick::test::awaitTask;
using tarnwick::test::LoopbackServer;
using tarnwick::test::ReceivedRequest;

namespace {

constexpr double kGoal = 0.8;
constexpr qsizetype kServePiece = 1024 * 1024;
constexpr auto kLimit = std::chrono::minutes(5);

QByteArray randomContent(qint64 bytes) {
  QByteArray content(bytes, Qt::Uninitialized);
  QRandomGenerator generator(11);
  generator.fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
  return content;
}

QByteArray sha256Hex(const QByteArray &bytes) {
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  for (qsizetype at = 0; at < bytes.size(); at += kServePiece)
    EVP_DigestUpdate(context, bytes.constData() + at, size_t(std::min(kServePiece, bytes.size() - at)));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

// Serves `content` to every GET, a piece at a time as the socket drains.
void serve(LoopbackServer &server, const QByteArray &content) {
  server.setHandler([&content](const ReceivedRequest &, QTcpSocket *socket) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(content.size()) + "\r\n\r\n");
    auto sent = std::make_shared<qsizetype>(0);
    auto feed = [socket, sent, &content] {
      while (*sent < content.size() && socket->bytesToWrite() < 4 * kServePiece) {
        const qsizetype n = std::min(kServePiece, content.size() - *sent);
        socket->write(content.constData() + *sent, n);
        *sent += n;
      }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
    feed();
  });
}

QCoro::Task<qint64> plainCopy(HttpClient &client, QUrl url, QString target) {
  HttpRequest request(QByteArrayLiteral("GET"), url);
  request.setHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
  QCoro::Task<std::unique_ptr<HttpResponse>> sending = client.send(request);
  const std::unique_ptr<HttpResponse> response = co_await std::move(sending);
  QFile file(target + QStringLiteral(".part"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    co_return -1;
  qint64 written = 0;
  while (true) {
    QCoro::Task<std::optional<QByteArray>> reading = response->read();
    const std::optional<QByteArray> piece = co_await std::move(reading);
    if (!piece)
      break;
    if (file.write(*piece) != piece->size())
      co_return -1;
    written += piece->size();
  }
  file.close();
  QFile::remove(target);
  co_return QFile::rename(file.fileName(), target) ? written : -1;
}

QCoro::Task<bool> downloadAndVerify(Downloads &downloads, QUrl url, QString target, qint64 size, QString sha) {
  QCoro::Task<void> fetching = downloads.download(nullptr, size, {}, target, url);
  co_await std::move(fetching);
  QCoro::Task<void> checking = downloads.verify(target, sha);
  co_await std::move(checking);
  co_return true;
}

double timed(const std::function<bool()> &pass) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = pass();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const qint64 mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 128;
  const QByteArray content = randomContent(mib * 1024 * 1024);
  const QString sha = QString::fromLatin1(sha256Hex(content));

  // Files in memory where the system has a RAM-backed folder, so a shared
  // disk's stalls cannot decide the result.
  const QString ram = QStringLiteral("/dev/shm");
  QTemporaryDir home = QFileInfo(ram).isDir() && QFileInfo(ram).isWritable()
                           ? QTemporaryDir(ram + QStringLiteral("/toolchain_download_bench-XXXXXX"))
                           : QTemporaryDir();
  const ToolchainPaths paths = ToolchainPaths::forHome(home.path(), Environment(), currentHost());
  QDir().mkpath(paths.downloadsDir());
  const QString target = paths.downloadsDir() + QStringLiteral("/flutter_bench.tar.xz");
  LoopbackServer server;
  serve(server, content);
  const QUrl url(server.url(QStringLiteral("/flutter_bench.tar.xz")));
  auto client = std::make_shared<DefaultHttpClient>();
  Downloads downloads(client, paths);

  const auto full = [&] {
    Downloads::deleteQuietly(target);
    return awaitTask(downloadAndVerify(downloads, url, target, content.size(), sha), kLimit);
  };
  const auto copy = [&] { return awaitTask(plainCopy(*client, url, target), kLimit) == content.size(); };
  const auto hashOnly = [&] {
    const QByteArray digest = sha256Hex(content);
    benchmark::DoNotOptimize(digest.constData());
    return digest == sha.toLatin1();
  };
  // One untimed pass of each warms the page cache and the connection.
  if (!full() || !copy() || !hashOnly()) {
    std::fprintf(stderr, "a pass went wrong\n");
    return 1;
  }

  std::printf("%lld MiB per pass, one pass per side and repetition\n", static_cast<long long>(mib));
  std::printf("%-4s %20s %14s %14s %10s %10s\n", "rep", "download+verify ms", "plain copy ms", "sha256 ms",
              "vs copy", "vs sha256");
  std::vector<double> versusCopy, versusHash, versusSlower;
  const std::function<bool()> sides[] = {full, copy, hashOnly};
  for (int rep = 0; rep < repetitions; ++rep) {
    double seconds[3];
    for (int i = 0; i < 3; ++i) {
      const int side = (rep + i) % 3;
      seconds[side] = timed(sides[side]);
      if (seconds[side] <= 0) {
        std::fprintf(stderr, "a pass went wrong\n");
        return 1;
      }
    }
    // Throughput ratios: above 1 means download+verify was faster.
    versusCopy.push_back(seconds[1] / seconds[0]);
    versusHash.push_back(seconds[2] / seconds[0]);
    versusSlower.push_back(std::max(seconds[1], seconds[2]) / seconds[0]);
    std::printf("%-4d %20.1f %14.1f %14.1f %10.2f %10.2f\n", rep + 1, seconds[0] * 1000, seconds[1] * 1000,
                seconds[2] * 1000, versusCopy.back(), versusHash.back());
  }
  std::printf("throughput ratio, download+verify / plain copy (median of %d): %.2f\n", repetitions,
              median(versusCopy));
  std::printf("throughput ratio, download+verify / sha256 alone (median of %d): %.2f\n", repetitions,
              median(versusHash));
  const double ratio = median(versusSlower);
  std::printf("throughput ratio, download+verify / slower baseline (median of %d): %.2f (goal: at least %.1f) %s\n",
              repetitions, ratio, kGoal, bench::goalWord(ratio >= kGoal));
  Downloads::deleteQuietly(target);
  return 0;
}
