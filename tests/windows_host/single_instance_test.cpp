/*
 * Several SingleInstance objects in one process share a folder, and their roles show who came
 * first. The first listens and emits secondStart from this thread's event loop, while the second
 * sends from a thread of its own, so that waiting for the answer cannot stop the loop that gives
 * it. After release() the same folder yields a new first. The second test covers the message
 * decoder and an instance with no folder.
 */
#include "windows_host/single_instance.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tarnwick::host;
using tarnwick::test::testRoot;
using tarnwick::test::waitUntil;

namespace {

TEST(SingleInstanceTest, TheSecondHandsItsArgumentsToTheFirst) {
  const QString folder = testRoot() + QStringLiteral("/instance");
  QDir().mkpath(folder);
  SingleInstance first(folder);
  ASSERT_EQ(first.role(), SingleInstance::Role::first);
  ASSERT_TRUE(first.listen());
  QList<QStringList> received;
  QObject::connect(&first, &SingleInstance::secondStart, &first,
                   [&](const QStringList &arguments) { received.append(arguments); });

  SingleInstance second(folder);
  ASSERT_EQ(second.role(), SingleInstance::Role::second);
  // Far more than fits: the message stays within its limit, from the front.
  QStringList arguments{QStringLiteral("open"), QStringLiteral("ü")};
  // These strings alone come to 200,000 characters, and the test relies on that being more than
  // kMaxMessageBytes.
  for (int i = 0; i < 2000; ++i)
    arguments.append(QString(100, QLatin1Char('x')));
  std::atomic<bool> acknowledged = false;
  // Set after acknowledged, so once the loop below sees true, the result has been written.
  std::atomic<bool> sent = false;
  std::thread sender([&] {
    acknowledged = second.sendToFirst(arguments);
    sent = true;
  });
  // The first answers from this thread's event loop.
  const bool finished = waitUntil([&] { return sent.load(); }, std::chrono::seconds(10));
  // Join before the fatal assertion: it would return from the test, and destroying a joinable
  // std::thread ends the process.
  sender.join();
  ASSERT_TRUE(finished);
  ASSERT_EQ(received.size(), 1);
  EXPECT_TRUE(acknowledged);
  const QStringList &got = received.first();
  EXPECT_EQ(got.mid(0, 2), arguments.mid(0, 2));
  EXPECT_LT(got.size(), arguments.size());
  EXPECT_LE(SingleInstance::encodeArguments(got).size(), SingleInstance::kMaxMessageBytes);

  // Once released, the lock and the socket are gone and the next is first.
  first.release();
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/tarnwick-instance.sock")));
  // The lock file outlives the lock, so its presence does not mean that a first instance is
  // running.
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/tarnwick-instance.lock")));
  SingleInstance next(folder);
  EXPECT_EQ(next.role(), SingleInstance::Role::first);
}

TEST(SingleInstanceTest, OnlyWellFormedMessagesAreRead) {
  EXPECT_EQ(SingleInstance::decodeArguments(R"({"arguments":["a",""]})"), (QStringList{"a", ""}));
  // In turn: an element that is no string, an array at the top level, a value that is no array,
  // and JSON that breaks off.
  for (const QByteArray &bad : {QByteArray(R"({"arguments":["a",1]})"), QByteArray(R"(["a"])"),
                                QByteArray(R"({"arguments":"a"})"), QByteArray("{")})
    EXPECT_EQ(SingleInstance::decodeArguments(bad), std::nullopt) << bad.constData();
  // No private folder: the first, without a lock.
  SingleInstance unfolded(std::nullopt);
  EXPECT_EQ(unfolded.role(), SingleInstance::Role::first);
  EXPECT_FALSE(unfolded.sendToFirst({}));
}

} // namespace
