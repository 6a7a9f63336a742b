/*
 * Follows the hardware check from raw readings to the launch decision. Probes with scripted
 * answers feed readSystemHardware() for Linux, macOS and Windows, and a reading that fails or
 * makes no sense has to become none instead of a number. findShortfalls() then compares the
 * readings with the thresholds, and shortfallSignature() turns the result into the text the
 * controller stores. The controller tests check that a stored signature lifts the block only while
 * it matches the current shortfalls, and that broken probes or stores neither crash nor lock the
 * user out.
 */
#include "app/platform/system_requirements/system_requirements.h"
#include "app/platform/windows_system.h"

#include "core/async/one_shot.h"
#include "tests/support/await_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::awaitTask;

namespace {

constexpr qint64 gib = qint64(1) << 30;

QStringList texts(const QList<RequirementShortfall> &shortfalls) {
  QStringList out;
  for (const auto &s : shortfalls)
    out << s.toString();
  return out;
}

// The processor count is fixed at 10, so tests that use these probes can vary the memory answer
// alone and still see that the other reading survives.
HardwareProbes macProbes(ProcessRunner runner) {
  HardwareProbes probes;
  probes.host = HostPlatform(HostOs::macos);
  probes.runProcess = std::move(runner);
  probes.processorCount = [] { return 10; };
  return probes;
}

// Builds a runner that checks the exact command before it answers. It captures by value because
// the runner is called after this function has returned.
ProcessRunner answering(int exitCode, QByteArray output) {
  return [=](QString program, QStringList arguments) -> QCoro::Task<ProcessOutput> {
    EXPECT_EQ(program, QStringLiteral("/usr/sbin/sysctl"));
    EXPECT_EQ(arguments, (QStringList{QStringLiteral("-n"), QStringLiteral("hw.memsize")}));
    co_return ProcessOutput{exitCode, output};
  };
}

} // namespace

// The number is scaled by 1024, so "8 KB" gives 8192 bytes. The key has to start its line, which
// is why the row with a leading space gives none, and the twenty-digit total gives none because it
// exceeds qint64.
TEST(SystemRequirements, ParsesMemTotalInAnyCase) {
  const std::vector<std::pair<QString, std::optional<qint64>>> cases = {
      {QStringLiteral("MemFree: 1 kB\nmemtotal:   16318480 kB\n"), qint64(16318480) * 1024},
      {QStringLiteral("MEMTOTAL:\t8 KB"), qint64(8) * 1024},
      {QStringLiteral("MemFree: 1 kB\n"), std::nullopt},
      {QStringLiteral(" MemTotal: 5 kB"), std::nullopt},
      {QStringLiteral("MemTotal: 99999999999999999999 kB"), std::nullopt},
  };
  for (const auto &[text, bytes] : cases)
    EXPECT_EQ(parseMeminfoTotal(text), bytes) << text.toStdString();
}

// Exactly 13 GiB passes although the text names 16, and one byte less falls short. The shown
// figure is rounded, so 13 GiB minus one byte and 12.5 GiB both read "13/16". An unknown reading
// is never a shortfall.
TEST(SystemRequirements, FindsShortfallsAtTheThresholds) {
  const std::vector<std::pair<SystemHardware, QStringList>> cases = {
      {{12 * gib, 16}, {QStringLiteral("memory=12/16")}},
      {{13 * gib, 16}, {}},
      {{13 * gib - 1, 8}, {QStringLiteral("memory=13/16")}},
      {{12 * gib + gib / 2, 16}, {QStringLiteral("memory=13/16")}},
      {{32 * gib, 7}, {QStringLiteral("processor=7/8")}},
      {{8 * gib, 4}, {QStringLiteral("memory=8/16"), QStringLiteral("processor=4/8")}},
      {{std::nullopt, std::nullopt}, {}},
  };
  for (const auto &[hardware, expected] : cases)
    EXPECT_EQ(texts(findShortfalls(hardware)), expected) << expected.join(';').toStdString();

  const auto both = findShortfalls({8 * gib, 4});
  // Memory comes before the processor. The order matters because the signature is stored and later
  // compared as text.
  EXPECT_EQ(shortfallSignature(both), QStringLiteral("memory=8/16;processor=4/8"));
  EXPECT_EQ(both[0], RequirementShortfall(RequirementKind::memory, 8, 16));
  EXPECT_EQ(qHash(both[1]), qHash(RequirementShortfall(RequirementKind::processor, 4, 8)));
  EXPECT_EQ(requirementKindToString(RequirementKind::processor), QStringLiteral("RequirementKind.processor"));
}

TEST(SystemRequirements, ReadsLinuxMeminfoAndDropsCountsBelowOne) {
  QTemporaryDir dir;
  const QString meminfo = dir.filePath(QStringLiteral("meminfo"));
  ASSERT_TRUE(test::writeFile(meminfo, "MemTotal:       16318480 kB\nMemFree: 3 kB\n"));
  HardwareProbes probes;
  probes.host = HostPlatform(HostOs::linux);
  probes.meminfoPath = meminfo;
  // A count of 0 stands for a failed reading and has to come back as none, without harming the
  // memory value.
  probes.processorCount = [] { return 0; };
  EXPECT_EQ(awaitTask(readSystemHardware(probes)), (SystemHardware{qint64(16318480) * 1024, std::nullopt}));

  probes.meminfoPath = dir.filePath(QStringLiteral("missing"));
  probes.processorCount = [] { return 12; };
  EXPECT_EQ(awaitTask(readSystemHardware(probes)), (SystemHardware{std::nullopt, 12}));

  ASSERT_TRUE(test::writeFile(meminfo, "MemTotal: 0 kB\n"));
  probes.meminfoPath = meminfo;
  EXPECT_EQ(awaitTask(readSystemHardware(probes)).memoryBytes, std::nullopt);

  // This machine's own readings.
  const SystemHardware here = awaitTask(readSystemHardware());
  // value_or(0) turns a missing reading into a failed expectation instead of an access to an empty
  // optional.
  EXPECT_GT(here.memoryBytes.value_or(0), 0);
  EXPECT_GE(here.processorCount.value_or(0), 1);
}

TEST(SystemRequirements, ReadsMacMemoryThroughSysctl) {
  // The exit code outranks the output: the same 17179869184 counts with code 0 and is dropped with
  // code 1. Text and negative numbers give none, and so does a runner that throws.
  const std::vector<std::pair<ProcessRunner, std::optional<qint64>>> cases = {
      {answering(0, "17179869184\n"), qint64(17179869184)},
      {answering(1, "17179869184\n"), std::nullopt},
      {answering(0, "lots"), std::nullopt},
      {answering(0, "-4"), std::nullopt},
      {[](QString, QStringList) -> QCoro::Task<ProcessOutput> {
         throw std::runtime_error("no sysctl");
         // Never reached, but the co_return makes the lambda a coroutine, so the exception travels
         // in the task and appears when it is awaited, not at the call.
         co_return ProcessOutput{};
       },
       std::nullopt},
  };
  for (const auto &[runner, bytes] : cases)
    EXPECT_EQ(awaitTask(readSystemHardware(macProbes(runner))).memoryBytes, bytes);
}

namespace {
// Only installedMemoryBytes() carries test data; the other overrides answer with nothing or false.
class FakeWindows final : public WindowsSystem {
public:
  explicit FakeWindows(std::optional<std::uint64_t> bytes) : _bytes(bytes) {}
  std::optional<QString> readRawString(RegistryRoot, const QString &, const QString &) override { return {}; }
  std::optional<QString> readExpandedString(RegistryRoot, const QString &, const QString &) override { return {}; }
  std::optional<std::uint32_t> readDword(RegistryRoot, const QString &, const QString &) override { return {}; }
  bool writeUserExpandString(const QString &, const QString &, const QString &) override { return false; }
  void broadcastEnvironmentChange() override {}
  QCoro::Task<std::optional<std::uint32_t>> runElevated(QString, QString) override { co_return std::nullopt; }
  bool shellOpen(const QString &) override { return false; }
  std::optional<QString> protocolHandler(const QString &) override { return {}; }
  std::optional<std::uint64_t> installedMemoryBytes() override { return _bytes; }
  QCoro::Task<bool> buildCertificateChain(QByteArray) override { co_return false; }

private:
  std::optional<std::uint64_t> _bytes;
};
} // namespace

TEST(SystemRequirements, ReadsWindowsMemoryThroughWindowsSystem) {
  // All bits set is 18446744073709551615, which does not fit qint64 and would turn into -1 if
  // simply cast, so it has to read as none, as 0 does.
  const std::vector<std::pair<std::optional<std::uint64_t>, std::optional<qint64>>> cases = {
      {std::uint64_t(12) << 30, qint64(12) << 30},
      {std::nullopt, std::nullopt},
      {std::uint64_t(0), std::nullopt},
      {~std::uint64_t(0), std::nullopt},
  };
  for (const auto &[reported, bytes] : cases) {
    HardwareProbes probes;
    probes.host = HostPlatform(HostOs::windows);
    probes.windowsSystem = [r = reported] { return std::make_shared<FakeWindows>(r); };
    EXPECT_EQ(awaitTask(readSystemHardware(probes)).memoryBytes, bytes);
  }
}

TEST(SystemRequirements, HangingMemoryQueryEndsAtTheLimit) {
  OneShot<void> stuck;
  auto probes = macProbes([stuck](QString, QStringList) -> QCoro::Task<ProcessOutput> {
    // A local copy lives in the coroutine's own frame. Captures live in the lambda object, which
    // may be gone by the time the late answer resumes this coroutine.
    OneShot<void> gate = stuck;
    co_await gate;
    co_return ProcessOutput{0, "17179869184"};
  });
  // The gate is still unsettled when 20 ms have passed, so only the limit can end the wait. Memory
  // is then none, while the processor count of 10 is still reported.
  probes.memoryLimit = std::chrono::milliseconds(20);
  EXPECT_EQ(awaitTask(readSystemHardware(probes)), (SystemHardware{std::nullopt, 10}));
  stuck.settle(); // the late answer changes nothing
}

namespace {

// One launch decision: the hardware found, the signature stored earlier, whether opening the store
// throws, and whether the launch should be blocked.
struct GateCase {
  const char *name;
  SystemHardware hardware;
  std::optional<QString> stored;
  bool storeFails;
  bool blocks;
};

} // namespace

TEST(SystemRequirementsController, RemembersTryAnywayForTheSameShortfalls) {
  // In the changed-hardware row the stored "memory=8/16" no longer equals
  // "memory=8/16;processor=4/8", so the user is asked again. A store that cannot be opened counts
  // as nothing stored.
  const std::vector<GateCase> cases = {
      {"enough hardware", {32 * gib, 16}, std::nullopt, false, false},
      {"short, nothing stored", {8 * gib, 16}, std::nullopt, false, true},
      {"short, same signature", {8 * gib, 16}, QStringLiteral("memory=8/16"), false, false},
      {"short, hardware changed", {8 * gib, 4}, QStringLiteral("memory=8/16"), false, true},
      {"short, store fails", {8 * gib, 16}, std::nullopt, true, true},
  };
  for (const auto &c : cases) {
    auto store = std::make_shared<MemoryPreferencesStore>();
    // The signature has to be in the store before create(), which settles the decision.
    if (c.stored)
      store->setString(triedAnywayKey, *c.stored);
    int opened = 0;
    SystemRequirementsController::Options options;
    options.readHardware = [hw = c.hardware]() -> QCoro::Task<SystemHardware> { co_return hw; };
    options.openPreferences = [&, fails = c.storeFails]() -> std::shared_ptr<PreferencesStore> {
      ++opened;
      if (fails)
        throw PreferencesError(QStringLiteral("cannot open"));
      return store;
    };
    auto controller = awaitTask(SystemRequirementsController::create(options));
    EXPECT_EQ(controller->blocksLaunch(), c.blocks) << c.name;
    EXPECT_EQ(controller->shortfalls(), findShortfalls(c.hardware)) << c.name;
    // Without a shortfall there is nothing to look up, so the preferences must not even be opened.
    if (controller->shortfalls().isEmpty()) {
      EXPECT_EQ(opened, 0) << c.name;
    }
  }
}

TEST(SystemRequirementsController, TryAnywayReleasesAtOnceAndStoresTheSignature) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  SystemRequirementsController::Options options;
  options.readHardware = []() -> QCoro::Task<SystemHardware> { co_return SystemHardware{8 * gib, 4}; };
  options.openPreferences = [&] { return store; };
  auto controller = awaitTask(SystemRequirementsController::create(options));
  int changed = 0;
  // Connected after create(), so the counter sees only what tryAnyway() emits.
  QObject::connect(controller.get(), &SystemRequirementsController::changed, controller.get(), [&] { ++changed; });

  awaitTask(controller->tryAnyway());
  EXPECT_FALSE(controller->blocksLaunch());
  EXPECT_TRUE(controller->triedAnyway());
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(store->getString(triedAnywayKey), QStringLiteral("memory=8/16;processor=4/8"));

  // Not blocking any more: nothing changes, nothing is stored.
  store->remove(triedAnywayKey);
  awaitTask(controller->tryAnyway());
  EXPECT_EQ(changed, 1);
  // The key was removed just before the second call, so another write would have brought it back.
  EXPECT_FALSE(store->containsKey(triedAnywayKey));

  // A store that cannot be written still lets the user go on.
  store->failWrites = true;
  // Needs a new controller, since the first one no longer blocks and would skip the write. The
  // stored key is gone, so this one starts out blocking.
  auto again = awaitTask(SystemRequirementsController::create(options));
  awaitTask(again->tryAnyway());
  EXPECT_FALSE(again->blocksLaunch());
}

// A probe that throws ends as an empty list of shortfalls, so create() still delivers a controller
// and the launch goes on.
TEST(SystemRequirementsController, UnreadableHardwareNeverBlocks) {
  SystemRequirementsController::Options options;
  options.readHardware = []() -> QCoro::Task<SystemHardware> {
    throw std::runtime_error("probe broke");
    co_return SystemHardware{};
  };
  options.openPreferences = [] { return std::make_shared<MemoryPreferencesStore>(); };
  auto controller = awaitTask(SystemRequirementsController::create(options));
  EXPECT_TRUE(controller->shortfalls().isEmpty());
  EXPECT_FALSE(controller->blocksLaunch());
}
