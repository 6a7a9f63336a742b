/*
 * Drives Win32System and its registry helpers against a scripted FakeWin32Api, so that flags, byte
 * counts and structure sizes can be compared exactly. A test sets the fake's answers, makes the
 * call, then checks the returned value and what the fake recorded. Scripted answers stay in the
 * fake until changed, so table rows set again what they depend on. Coroutine calls are run to
 * their end with awaitTask before their effects are checked.
 */
#include "app/platform/win32_system.h"

#include "app/platform/win32/win32_services.h"
#include "tests/app/platform/fake_win32_api.h"
#include "tests/support/await_task.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

const win32::KeyHandle hkcu = win32::rootHandle(win32::Root::currentUser);
const win32::KeyHandle hklm = win32::rootHandle(win32::Root::localMachine);
const std::u16string machineEnv =
    u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Every test ends with all native memory, handles and certificate objects
// released.
class Win32SystemTest : public ::testing::Test {
protected:
  void TearDown() override {
    EXPECT_EQ(api.liveAllocations(), 0) << "native buffers leaked";
    EXPECT_EQ(api.badReleases(), 0);
    EXPECT_EQ(api.closedHandles, api.openHandles) << "process handles leaked";
    EXPECT_EQ(api.liveContexts, 0);
    EXPECT_EQ(api.liveChains, 0);
  }

  // Declared before the system that works on it: members are built in this order and destroyed in
  // reverse, so the fake is there for the system's whole life.
  FakeWin32Api api;
  Win32System system{api, 1ms};
};

} // namespace

TEST(Win32Roots, PredefinedKeysAreSignExtended) {
  // -2147483647 has the 32-bit pattern 0x80000001. Widening it as a signed number fills the upper
  // half with ones on 64-bit; widening it as unsigned would leave zeros there and give a different
  // handle.
  EXPECT_EQ(std::uintptr_t(win32::rootHandle(win32::Root::currentUser)),
            std::uintptr_t(std::intptr_t(-2147483647))); // 0xFFFFFFFF80000001 on 64-bit
  EXPECT_EQ(std::uintptr_t(win32::rootHandle(win32::Root::localMachine)),
            std::uintptr_t(std::intptr_t(-2147483646)));
  EXPECT_EQ(registryRootToString(RegistryRoot::localMachine), "RegistryRoot.localMachine");
}

TEST_F(Win32SystemTest, StringReads) {
  struct Case {
    const char *name;
    std::function<void(FakeWin32Api &)> script;
    bool raw;
    std::optional<QString> expected;
  };
  // The growth rows fix the limit: one or two "more data" answers are overcome, while a third
  // gives none rather than a cut-off string.
  const Case cases[] = {
      {"raw keeps references", [](auto &) {}, true, "%USERPROFILE%\\bin;C:\\x"},
      {"expanded expands them", [](auto &) {}, false, "C:\\Users\\me\\bin;C:\\x"},
      {"value grew once: read again", [](auto &a) { a.moreDataAnswers = 1; }, false,
       "C:\\Users\\me\\bin;C:\\x"},
      {"value grew twice: read again", [](auto &a) { a.moreDataAnswers = 2; }, true,
       "%USERPROFILE%\\bin;C:\\x"},
      {"value grew three times: none", [](auto &a) { a.moreDataAnswers = 3; }, true,
       std::nullopt},
      {"missing value: none", [](auto &a) { a.registry.clear(); }, true, std::nullopt},
      {"a DWORD is no string", [](auto &a) { a.setDword(hkcu, u"Environment", u"Path", 7); },
       true, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is shared by all rows, so the defaults come back before the row's script runs;
    // otherwise a cleared registry or leftover answers would reach the next row.
    api.registry.clear();
    api.moreDataAnswers = 0;
    api.environment = {{u"USERPROFILE", u"C:\\Users\\me"}};
    api.setString(hkcu, u"Environment", u"Path", u"%USERPROFILE%\\bin;C:\\x", true);
    c.script(api);
    const auto read = c.raw ? system.readRawString(RegistryRoot::currentUser, "Environment", "Path")
                            : system.readExpandedString(RegistryRoot::currentUser, "Environment",
                                                        "Path");
    EXPECT_EQ(read, c.expected);
    // The two modes differ in the single bit 0x10000000; the low bits 0x6 are common to both.
    EXPECT_EQ(api.lastReadFlags, c.raw ? 0x10000006u : 0x6u);
    EXPECT_EQ(api.liveAllocations(), 0);
  }
}

TEST_F(Win32SystemTest, ThreeGrowingAnswersStopAfterThreeAttempts) {
  api.setString(hklm, u"Software\\GitForWindows", u"InstallPath", u"C:\\Git");
  api.moreDataAnswers = 10;
  EXPECT_EQ(system.readRawString(RegistryRoot::localMachine, "Software\\GitForWindows",
                                 "InstallPath"),
            std::nullopt);
  // Three attempts at two API calls each make six. Ten growing answers were on offer, so the limit
  // ended the loop and not a lack of answers.
  EXPECT_EQ(api.readCalls, 6);
}

TEST_F(Win32SystemTest, AnExceptionInsideAReadReleasesItsBuffers) {
  api.setString(hkcu, u"Environment", u"Path", u"C:\\x");
  api.throwOnRead = true;
  EXPECT_THROW(system.readRawString(RegistryRoot::currentUser, "Environment", "Path"),
               FakeWin32Api::Thrown);
  // Shows that buffers had been allocated before the throw; without this, the leak check in
  // TearDown could pass because nothing was ever taken.
  EXPECT_GT(api.allocations(), 0);
}

TEST_F(Win32SystemTest, DwordReads) {
  api.setDword(hklm, u"SYSTEM\\CurrentControlSet\\Control\\FileSystem", u"LongPathsEnabled",
               0xFFFFFFFFu);
  EXPECT_EQ(system.readDword(RegistryRoot::localMachine,
                             "SYSTEM\\CurrentControlSet\\Control\\FileSystem", "LongPathsEnabled"),
            4294967295u);
  EXPECT_EQ(api.lastReadFlags, 0x10u);
  // Being nonzero is not enough: 0xFFFFFFFF counts as off, and the 1 stored next counts as on.
  EXPECT_FALSE(longPathsEnabled(system));
  api.setDword(hklm, u"SYSTEM\\CurrentControlSet\\Control\\FileSystem", u"LongPathsEnabled", 1);
  EXPECT_TRUE(longPathsEnabled(system));
  EXPECT_EQ(system.readDword(RegistryRoot::localMachine, "Nope", "Nope"), std::nullopt);
  api.setString(hklm, u"K", u"S", u"text");
  EXPECT_EQ(system.readDword(RegistryRoot::localMachine, "K", "S"), std::nullopt);
}

TEST_F(Win32SystemTest, DeveloperModeValues) {
  const std::u16string policy = u"SOFTWARE\\Policies\\Microsoft\\Windows\\Appx";
  const std::u16string unlock = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\AppModelUnlock";
  const std::u16string name = u"AllowDevelopmentWithoutDevLicense";
  EXPECT_FALSE(developerModeLockedByPolicy(system));
  EXPECT_FALSE(developerModeEnabled(system));
  api.setDword(hklm, policy, name, 0);
  EXPECT_TRUE(developerModeLockedByPolicy(system));
  api.setDword(hklm, policy, name, 1);
  EXPECT_FALSE(developerModeLockedByPolicy(system));
  api.setDword(hklm, unlock, name, 1);
  EXPECT_TRUE(developerModeEnabled(system));
  // The user's 1 is a decoy. With the machine value at 2 the answer is false, so the user root is
  // not consulted and a nonzero machine value other than 1 does not enable the mode.
  api.setDword(hkcu, unlock, name, 1);
  api.setDword(hklm, unlock, name, 2);
  EXPECT_FALSE(developerModeEnabled(system));
}

TEST_F(Win32SystemTest, RegistryPathJoinsMachineThenUser) {
  struct Case {
    // An unset optional leaves the value out of the registry, while an empty string stores an
    // empty value; both must count as nothing to join.
    std::optional<std::u16string> machine, user;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {std::nullopt, u"C:\\u", "C:\\u"},
      {u"", u"C:\\u", "C:\\u"},
      {u"C:\\m", std::nullopt, "C:\\m"},
      {u"C:\\m", u"%HOME%\\u", "C:\\m;D:\\h\\u"},
      {u"", u"", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  api.environment = {{u"HOME", u"D:\\h"}};
  for (const Case &c : cases) {
    api.registry.clear();
    if (c.machine)
      api.setString(hklm, machineEnv, u"Path", *c.machine, true);
    if (c.user)
      api.setString(hkcu, u"Environment", u"Path", *c.user, true);
    EXPECT_EQ(registryPath(system), c.expected);
  }
}

TEST_F(Win32SystemTest, WriteUserExpandStringCountsTheTerminator) {
  EXPECT_TRUE(system.writeUserExpandString("Environment", "Path", ""));
  ASSERT_TRUE(api.written);
  EXPECT_EQ(api.written->root, hkcu);
  EXPECT_EQ(api.written->type, 2u);
  EXPECT_EQ(api.written->bytes, 2u);

  EXPECT_TRUE(system.writeUserExpandString("Environment", "Path", "%A%;b"));
  // Five UTF-16 units plus the terminator are six units of two bytes, so 12. The empty string
  // above still writes its terminator, hence 2.
  EXPECT_EQ(api.written->bytes, 12u);
  EXPECT_EQ(api.written->text, u"%A%;b");
  EXPECT_EQ(api.written->key, u"Environment");

  api.setStatus = 5; // ERROR_ACCESS_DENIED
  EXPECT_FALSE(system.writeUserExpandString("Environment", "Path", "x"));
}

TEST_F(Win32SystemTest, BroadcastsTheEnvironmentChange) {
  system.broadcastEnvironmentChange();
  ASSERT_TRUE(api.broadcast);
  EXPECT_EQ(*api.broadcast,
            std::make_tuple(std::intptr_t(0xFFFF), 0x1Au, std::uintptr_t(0),
                            std::u16string(u"Environment"), 0x2u, 5000u));
}

TEST_F(Win32SystemTest, ShellOpenSucceedsAbove32) {
  for (const auto &[answer, expected] :
       std::initializer_list<std::pair<std::intptr_t, bool>>{{0, false}, {2, false},
                                                              {32, false}, {33, true}}) {
    api.shellExecuteResult = answer;
    EXPECT_EQ(system.shellOpen("https://example.test/"), expected) << answer;
  }
  EXPECT_EQ(api.lastVerb, u"open");
  EXPECT_EQ(api.lastFile, u"https://example.test/");
  EXPECT_EQ(api.lastShow, 1);
}

TEST_F(Win32SystemTest, ProtocolHandler) {
  EXPECT_EQ(system.protocolHandler("vscode"), "Editor");
  EXPECT_EQ(*api.lastAssoc, std::make_tuple(0x1000u, 4, std::u16string(u"vscode"), 512u));
  api.assocName = u"";
  EXPECT_EQ(system.protocolHandler("vscode"), std::nullopt);
  api.assocStatus = std::int32_t(0x80070483u); // no association
  EXPECT_EQ(system.protocolHandler("vscode"), std::nullopt);
}

TEST_F(Win32SystemTest, InstalledMemory) {
  struct Case {
    bool physical;
    std::uint64_t kib;
    bool status;
    std::uint64_t total;
    std::optional<std::uint64_t> expected;
  };
  // In the first row 16 * 1024 * 1024 KiB times 1024 is 16 GiB, and the total of 5 would show up
  // if the second source were used. A failed first call and a zero KiB answer both fall back to
  // the total. A failed status or a zero total then leaves none, not zero bytes.
  const Case cases[] = {
      {true, 16 * 1024 * 1024, true, 5, 16ull << 30},
      {false, 0, true, 8ull << 30, 8ull << 30},
      {true, 0, true, 8ull << 30, 8ull << 30},
      {false, 0, false, 0, std::nullopt},
      {false, 0, true, 0, std::nullopt},
  };
  for (const Case &c : cases) {
    api.physicalResult = c.physical;
    api.physicalKib = c.kib;
    api.memoryStatusResult = c.status;
    api.totalPhys = c.total;
    EXPECT_EQ(system.installedMemoryBytes(), c.expected);
  }
  EXPECT_EQ(api.lastMemoryLength, 64u);
}

TEST_F(Win32SystemTest, RunElevatedReadsTheExitCodeAsUnsigned) {
  api.pendingWaits = 2;
  api.exitCode = win32::Dword(-1);
  EXPECT_EQ(awaitTask(system.runElevated("C:\\Windows\\System32\\reg.exe", "add X /f")),
            4294967295u);
  // Two waits find the process still running and the third finds it finished, so pendingWaits = 2
  // makes three calls.
  EXPECT_EQ(api.waits, 3);
  EXPECT_EQ(api.closedHandles, 1);
  ASSERT_TRUE(api.lastExecuteInfo);
  EXPECT_EQ(api.lastExecuteInfo->cbSize, 112u);
  EXPECT_EQ(api.lastExecuteInfo->fMask, 0x40u);
  EXPECT_EQ(api.lastExecuteInfo->nShow, 0);
  EXPECT_EQ(api.lastExecuteInfo->hwnd, nullptr);
  EXPECT_EQ(api.lastExecuteInfo->lpDirectory, nullptr);
  EXPECT_EQ(api.lastVerb, u"runas");
  EXPECT_EQ(api.lastFile, u"C:\\Windows\\System32\\reg.exe");
  EXPECT_EQ(api.lastParameters, u"add X /f");
}

TEST_F(Win32SystemTest, RunElevatedAnswersNoneWhenNothingRan) {
  api.shellExecuteExResult = false; // the prompt was declined
  EXPECT_EQ(awaitTask(system.runElevated("reg.exe", "")), std::nullopt);
  api.shellExecuteExResult = true;
  api.returnProcess = false;
  EXPECT_EQ(awaitTask(system.runElevated("reg.exe", "")), std::nullopt);
  api.returnProcess = true;
  api.exitCodeResult = false;
  EXPECT_EQ(awaitTask(system.runElevated("reg.exe", "")), std::nullopt);
  // Of the three runs, the last alone received a process handle, and it must be closed even though
  // the exit code could not be read.
  EXPECT_EQ(api.closedHandles, 1);
}

TEST_F(Win32SystemTest, RunElevatedOutlivesTheSystemObject) {
  // Callers make a Win32System wherever they need one; the run must not
  // depend on it once started.
  api.pendingWaits = 2;
  api.exitCode = 7;
  // Raw storage lets the test end the object's life by hand and then overwrite its bytes. alignas
  // is needed because a byte array alone does not promise the alignment of Win32System.
  alignas(Win32System) std::byte storage[sizeof(Win32System)];
  auto *owner = new (storage) Win32System(api, 1ms);
  auto running = owner->runElevated("reg.exe", "");
  owner->~Win32System();
  // Leftover bytes could still look like a valid object, so they are replaced with a pattern that
  // a late read of a member would stumble over.
  std::memset(storage, 0xA5, sizeof storage);
  EXPECT_EQ(awaitTask(std::move(running)), 7u);
  EXPECT_EQ(api.waits, 3);
}

TEST_F(Win32SystemTest, CertificateChainOnAWorker) {
  struct Case {
    const char *name;
    bool create, chain;
    // A chain that was built is not yet trusted: the result is true with status 0, and the 0x20
    // row turns it false.
    win32::Dword errorStatus;
    bool expected;
  };
  const Case cases[] = {
      {"trusted", true, true, 0, true},
      {"untrusted root", true, true, 0x20, false},
      {"chain build failed", true, false, 0, false},
      {"not a certificate", false, true, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    api.createContextResult = c.create;
    api.chainResult = c.chain;
    api.chainErrorStatus = c.errorStatus;
    // The length is given because the data ends in a zero byte; counting up to the first zero
    // would pass three bytes instead of four.
    EXPECT_EQ(awaitTask(system.buildCertificateChain(QByteArray("\x30\x82\x01\x00", 4))),
              c.expected);
    EXPECT_EQ(api.liveContexts, 0);
    EXPECT_EQ(api.liveChains, 0);
  }
  EXPECT_EQ(api.lastEncoding, 0x00010001u);
  EXPECT_EQ(api.lastChainParaSize, 32u);
  EXPECT_EQ(api.lastChainOid, "1.3.6.1.5.5.7.3.1");
}

namespace {

QCoro::Task<bool> noteResumingThread(QCoro::Task<bool> task, QThread *&thread) {
  const bool result = co_await task;
  // Read after the co_await, so this is the thread that resumed the coroutine, not the one that
  // started it. The referenced pointer must outlive the task.
  thread = QThread::currentThread();
  co_return result;
}

} // namespace

TEST_F(Win32SystemTest, TheChainResultComesBackToTheCallersThread) {
  QThread *resumedOn = nullptr;
  EXPECT_TRUE(awaitTask(noteResumingThread(system.buildCertificateChain("x"), resumedOn)));
  EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST_F(Win32SystemTest, AChainBuildErrorReachesTheCaller) {
  api.throwOnChain = true;
  EXPECT_THROW(awaitTask(system.buildCertificateChain(QByteArray("x"))), FakeWin32Api::Thrown);
}

TEST(NoWindowsSystem, AnswersNothing) {
  NoWindowsSystem none;
  EXPECT_EQ(awaitTask(none.runElevated("reg.exe", "")), std::nullopt);
  EXPECT_FALSE(awaitTask(none.buildCertificateChain("x")));
  EXPECT_FALSE(none.shellOpen("https://example.test/"));
  EXPECT_EQ(registryPath(none), std::nullopt);
  EXPECT_FALSE(developerModeLockedByPolicy(none));
  EXPECT_EQ(none.installedMemoryBytes(), std::nullopt);
}
