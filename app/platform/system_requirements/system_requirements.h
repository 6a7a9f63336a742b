#pragma once

#include "core/host/host_platform.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/platform/process_run.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class WindowsSystem;

struct SystemHardware {
  std::optional<qint64> memoryBytes;   // none when the reading failed
  std::optional<int> processorCount;   // none when the reading failed
  bool operator==(const SystemHardware &) const = default;
};

enum class RequirementKind { memory, processor };
QString requirementKindName(RequirementKind kind);     // "memory"
QString requirementKindToString(RequirementKind kind); // "RequirementKind.memory"

class RequirementShortfall {
public:
  RequirementShortfall(RequirementKind kind, int have, int need) : _kind(kind), _have(have), _need(need) {}
  RequirementKind kind() const { return _kind; }
  int have() const { return _have; } // whole GiB for memory, processors for processor
  int need() const { return _need; }
  QString toString() const;          // "memory=8/16"
  bool operator==(const RequirementShortfall &) const = default;

private:
  RequirementKind _kind;
  int _have;
  int _need;
};

size_t qHash(const RequirementShortfall &shortfall, size_t seed = 0) noexcept;

// Runs a program to its end; throws when it cannot be started.
using ProcessRunner = std::function<QCoro::Task<ProcessOutput>(QString program, QStringList arguments)>;

// Where the hardware readings come from; every part defaults to this computer.
struct HardwareProbes {
  HostPlatform host = currentHost();
  ProcessRunner runProcess = runProcessToEnd;
  // Made per reading on Windows; the default is the real one.
  std::function<std::shared_ptr<WindowsSystem>()> windowsSystem;
  QString meminfoPath = QStringLiteral("/proc/meminfo");
  // Logical processors as the runtime reports them; 0 when it cannot tell.
  std::function<int()> processorCount;
  // A hanging memory query (a stuck sysctl) must not hold start-up.
  std::chrono::milliseconds memoryLimit = std::chrono::seconds(2);
};

// Never fails: a reading that fails, passes the limit or is below 1 is none.
QCoro::Task<SystemHardware> readSystemHardware(HardwareProbes probes = {});
// The installed memory in bytes by the host's own means, or none.
QCoro::Task<std::optional<qint64>> readMemory(HardwareProbes probes);
// The "MemTotal" line of a /proc/meminfo text, in bytes.
std::optional<qint64> parseMeminfoTotal(const QString &text);
// Memory first, then processor.
QList<RequirementShortfall> findShortfalls(const SystemHardware &hardware);
// "memory=8/16;processor=4/8"
QString shortfallSignature(const QList<RequirementShortfall> &shortfalls);

inline const QString triedAnywayKey = QStringLiteral("system_requirements.tried_anyway");

// Holds start-up on a requirements screen while the computer falls short and
// the user has not chosen to try anyway for exactly these shortfalls.
class SystemRequirementsController : public QObject {
  Q_OBJECT
public:
  struct Options {
    std::function<QCoro::Task<SystemHardware>()> readHardware;
    PreferencesOpener openPreferences;
  };

  // Never fails.
  static QCoro::Task<std::unique_ptr<SystemRequirementsController>> create(Options options = {});

  const QList<RequirementShortfall> &shortfalls() const { return _shortfalls; }
  bool triedAnyway() const { return _triedAnyway; }
  bool blocksLaunch() const { return !_shortfalls.isEmpty() && !_triedAnyway; }

  // Releases the gate at once; remembering the choice may fail silently.
  QCoro::Task<> tryAnyway();

signals:
  void changed();

private:
  SystemRequirementsController(QList<RequirementShortfall> shortfalls, bool triedAnyway,
                               PreferencesOpener openPreferences);

  QList<RequirementShortfall> _shortfalls;
  bool _triedAnyway;
  PreferencesOpener _openPreferences;
};

} // namespace tarnwick
