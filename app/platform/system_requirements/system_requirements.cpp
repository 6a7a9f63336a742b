/*
 * Measures memory and processors, compares them with fixed needs and remembers whether the user
 * chose to go on regardless. Readings that fail, take too long or make no sense become none, and
 * none is never a shortfall. The shortfalls are condensed into a signature text, which is what the
 * preferences store. create() compares the stored signature with the current one, and tryAnyway()
 * writes it.
 */
#include "app/platform/system_requirements/system_requirements.h"

#include "app/platform/windows_system.h"
#include "core/async/async.h"

#include <QFile>
#include <QHashFunctions>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <thread>

namespace tarnwick {

namespace {

// The 64-bit type is needed: 13 times this is 13,958,643,712, far beyond an int.
constexpr qint64 gib = qint64(1) << 30;
// Computers sold with 16 GB often report a little less; 13 GiB is the line.
constexpr qint64 memoryThreshold = 13 * gib;
// This is the figure reported as needed; memoryThreshold decides. A machine with 14 GiB therefore
// passes although 14 is below 16.
constexpr int memoryNeed = 16;
constexpr int processorNeed = 8;

// Turns any exception into none, so the race in readMemoryWithin has to tell apart only a result
// and a timeout.
QCoro::Task<std::optional<qint64>> readMemoryOrNone(HardwareProbes probes) {
  try {
    QCoro::Task<std::optional<qint64>> reading = readMemory(std::move(probes));
    co_return co_await reading;
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<qint64>> readMemoryWithin(HardwareProbes probes) {
  // Copied first, because probes is moved from in the next statement.
  const auto limit = probes.memoryLimit;
  // The query is not cancelled when the limit passes; it ends on its own.
  QCoro::Task<std::optional<std::optional<qint64>>> race = withTimeout(readMemoryOrNone(std::move(probes)), limit);
  const std::optional<std::optional<qint64>> reading = co_await race;
  // The outer optional is empty when time ran out, the inner one when the memory could not be
  // read. Callers see none for both.
  if (!reading)
    co_return std::nullopt;
  co_return *reading;
}

// A reading of zero or less counts as unknown; otherwise it would show up as a shortfall.
std::optional<qint64> atLeastOne(std::optional<qint64> value) {
  if (value && *value < 1)
    return std::nullopt;
  return value;
}

} // namespace

// These names become part of the stored signature, so renaming one makes an earlier "try anyway"
// no longer match.
QString requirementKindName(RequirementKind kind) {
  switch (kind) {
  case RequirementKind::memory:
    return QStringLiteral("memory");
  case RequirementKind::processor:
    return QStringLiteral("processor");
  }
  return QString();
}

QString requirementKindToString(RequirementKind kind) {
  return QStringLiteral("RequirementKind.") + requirementKindName(kind);
}

// 8 GiB of memory gives "memory=8/16".
QString RequirementShortfall::toString() const {
  return QStringLiteral("%1=%2/%3").arg(requirementKindName(_kind)).arg(_have).arg(_need);
}

size_t qHash(const RequirementShortfall &shortfall, size_t seed) noexcept {
  return qHashMulti(seed, int(shortfall.kind()), shortfall.have(), shortfall.need());
}

QCoro::Task<std::optional<qint64>> readMemory(HardwareProbes probes) {
  switch (probes.host.os()) {
  case HostOs::windows: {
    const std::shared_ptr<WindowsSystem> system =
        probes.windowsSystem ? probes.windowsSystem() : makeWindowsSystem();
    const std::optional<std::uint64_t> bytes = system ? system->installedMemoryBytes() : std::nullopt;
    // A value above the qint64 range would turn negative in the cast.
    if (!bytes || *bytes > std::uint64_t(std::numeric_limits<qint64>::max()))
      co_return std::nullopt;
    co_return qint64(*bytes);
  }
  case HostOs::macos: {
    QCoro::Task<ProcessOutput> run =
        probes.runProcess(QStringLiteral("/usr/sbin/sysctl"), {QStringLiteral("-n"), QStringLiteral("hw.memsize")});
    const ProcessOutput output = co_await run;
    if (output.exitCode != 0)
      co_return std::nullopt;
    bool ok = false;
    // sysctl -n prints the bare number of bytes and a line break, which is trimmed before parsing.
    const qint64 bytes = QString::fromUtf8(output.standardOutput).trimmed().toLongLong(&ok);
    if (!ok)
      co_return std::nullopt;
    co_return bytes;
  }
  case HostOs::linux: {
    QFile file(probes.meminfoPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
      co_return std::nullopt;
    co_return parseMeminfoTotal(QString::fromUtf8(file.readAll()));
  }
  }
  co_return std::nullopt;
}

QCoro::Task<SystemHardware> readSystemHardware(HardwareProbes probes) {
  // Copied before probes is moved into the memory reading, since it is called only after that
  // ends.
  const std::function<int()> countProcessors = probes.processorCount;
  SystemHardware hardware;
  QCoro::Task<std::optional<qint64>> memory = readMemoryWithin(std::move(probes));
  hardware.memoryBytes = atLeastOne(co_await memory);
  // hardware_concurrency() returns 0 when it cannot tell, and the check below then leaves the
  // count empty.
  const int processors = countProcessors ? countProcessors() : int(std::thread::hardware_concurrency());
  if (processors >= 1)
    hardware.processorCount = processors;
  co_return hardware;
}

std::optional<qint64> parseMeminfoTotal(const QString &text) {
  // MultilineOption lets ^ match at the start of any line, so MemTotal need not come first in the
  // text.
  static const QRegularExpression pattern(QStringLiteral("^MemTotal:\\s+(\\d+)\\s*kB"),
                                          QRegularExpression::MultilineOption |
                                              QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch())
    return std::nullopt;
  bool ok = false;
  const qint64 kib = match.captured(1).toLongLong(&ok);
  // Dividing the limit tests for overflow without causing it.
  if (!ok || kib > std::numeric_limits<qint64>::max() / 1024)
    return std::nullopt;
  // The kB in meminfo means 1024 bytes: 16314000 kB gives 16,705,536,000.
  return kib * 1024;
}

QList<RequirementShortfall> findShortfalls(const SystemHardware &hardware) {
  QList<RequirementShortfall> shortfalls;
  // The raw bytes are compared, not the rounded figure: 12.9 GiB is a shortfall although it is
  // reported as 13.
  if (hardware.memoryBytes && *hardware.memoryBytes < memoryThreshold) {
    // Division by a power of two is exact in a double, so halves round away from zero.
    const int have = int(std::llround(double(*hardware.memoryBytes) / double(gib)));
    shortfalls.append(RequirementShortfall(RequirementKind::memory, have, memoryNeed));
  }
  if (hardware.processorCount && *hardware.processorCount < processorNeed)
    shortfalls.append(RequirementShortfall(RequirementKind::processor, *hardware.processorCount, processorNeed));
  return shortfalls;
}

// Gives for example "memory=8/16;processor=4/8". findShortfalls adds memory before processor, so
// the same hardware gives the same text, while a changed figure gives another and the earlier
// choice no longer applies.
QString shortfallSignature(const QList<RequirementShortfall> &shortfalls) {
  QStringList parts;
  for (const auto &shortfall : shortfalls)
    parts.append(shortfall.toString());
  return parts.join(QLatin1Char(';'));
}

SystemRequirementsController::SystemRequirementsController(QList<RequirementShortfall> shortfalls,
                                                           bool triedAnyway, PreferencesOpener openPreferences)
    : _shortfalls(std::move(shortfalls)), _triedAnyway(triedAnyway),
      _openPreferences(std::move(openPreferences)) {}

QCoro::Task<std::unique_ptr<SystemRequirementsController>>
SystemRequirementsController::create(Options options) {
  // The default is the free function openPreferences, which still honours an opener installed for
  // the whole process.
  PreferencesOpener open = options.openPreferences ? options.openPreferences : PreferencesOpener(openPreferences);
  QList<RequirementShortfall> shortfalls;
  try {
    QCoro::Task<SystemHardware> reading =
        options.readHardware ? options.readHardware() : readSystemHardware();
    shortfalls = findShortfalls(co_await reading);
  } catch (...) {
    // Unreadable hardware counts as enough hardware.
    shortfalls.clear();
  }
  bool triedAnyway = false;
  // With enough hardware the store is not even opened.
  if (!shortfalls.isEmpty()) {
    try {
      // A missing key gives none, which never equals a signature, so the first run counts as not
      // yet tried.
      triedAnyway = open()->getString(triedAnywayKey) == shortfallSignature(shortfalls);
    } catch (...) {
      // An unreadable store only forgets an earlier "try anyway": the screen
      // shows again and can still be passed.
      triedAnyway = false;
    }
  }
  co_return std::unique_ptr<SystemRequirementsController>(
      new SystemRequirementsController(std::move(shortfalls), triedAnyway, std::move(open)));
}

QCoro::Task<> SystemRequirementsController::tryAnyway() {
  if (!blocksLaunch())
    co_return;
  // Set before the signal, so listeners already see the new state. Saving comes last, and a store
  // that fails cannot hold up the choice.
  _triedAnyway = true;
  emit changed();
  try {
    _openPreferences()->setString(triedAnywayKey, shortfallSignature(_shortfalls));
  } catch (...) {
    // The choice then holds for this run only.
  }
}

} // namespace tarnwick

#include "moc_system_requirements.cpp"
