#pragma once

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tarnwick {

// Declaration order is fixed: HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE.
enum class RegistryRoot { currentUser, localMachine };

QString registryRootName(RegistryRoot root);     // "currentUser"
QString registryRootToString(RegistryRoot root); // "RegistryRoot.currentUser"

// A registry string read that tells a missing value from one that exists but
// could not be read (another type, access denied, still growing).
struct RegistryStringRead {
  enum class State { present, absent, unreadable };
  State state = State::unreadable;
  QString value; // when present

  bool operator==(const RegistryStringRead &) const = default;
};

// The Windows services the studio calls directly. Failures are answered as
// none or false, never as an error text.
class WindowsSystem {
public:
  virtual ~WindowsSystem() = default;

  // The string value as stored: %VARIABLE% references stay unexpanded.
  virtual std::optional<QString> readRawString(RegistryRoot root, const QString &keyPath,
                                               const QString &valueName) = 0;
  // The string value as stored, or why there is none. The default cannot
  // tell, so it takes every missing answer for unreadable.
  virtual RegistryStringRead readStoredString(RegistryRoot root, const QString &keyPath,
                                              const QString &valueName);
  // The string value with environment references expanded.
  virtual std::optional<QString> readExpandedString(RegistryRoot root, const QString &keyPath,
                                                    const QString &valueName) = 0;
  virtual std::optional<std::uint32_t> readDword(RegistryRoot root, const QString &keyPath,
                                                 const QString &valueName) = 0;
  // Writes a REG_EXPAND_SZ value under the current user; true when written.
  virtual bool writeUserExpandString(const QString &keyPath, const QString &valueName,
                                     const QString &value) = 0;
  // Tells running programs that the environment changed; failure is ignored.
  virtual void broadcastEnvironmentChange() = 0;
  // Runs `executable` through the elevation prompt and answers its exit code
  // once it ends, or none when it did not run (prompt declined, no process).
  virtual QCoro::Task<std::optional<std::uint32_t>> runElevated(QString executable,
                                                                QString arguments) = 0;
  // Opens a file path or URL text with its associated program.
  virtual bool shellOpen(const QString &target) = 0;
  // The friendly name of the program registered for a URL scheme.
  virtual std::optional<QString> protocolHandler(const QString &scheme) = 0;
  virtual std::optional<std::uint64_t> installedMemoryBytes() = 0;
  // Asks the system's chain engine to build the chain of a DER certificate
  // on a background worker (it may download a missing root meanwhile); true
  // when the chain is trusted.
  virtual QCoro::Task<bool> buildCertificateChain(QByteArray der) = 0;
  // The system folder (GetSystemDirectoryW), or none.
  virtual std::optional<QString> systemDirectory() { return std::nullopt; }
};

// Stands in on the systems other than Windows: everything answers none or
// false and nothing is run.
class NoWindowsSystem : public WindowsSystem {
public:
  std::optional<QString> readRawString(RegistryRoot, const QString &, const QString &) override {
    return std::nullopt;
  }
  std::optional<QString> readExpandedString(RegistryRoot, const QString &,
                                            const QString &) override {
    return std::nullopt;
  }
  std::optional<std::uint32_t> readDword(RegistryRoot, const QString &,
                                         const QString &) override {
    return std::nullopt;
  }
  bool writeUserExpandString(const QString &, const QString &, const QString &) override {
    return false;
  }
  void broadcastEnvironmentChange() override {}
  QCoro::Task<std::optional<std::uint32_t>> runElevated(QString, QString) override;
  bool shellOpen(const QString &) override { return false; }
  std::optional<QString> protocolHandler(const QString &) override { return std::nullopt; }
  std::optional<std::uint64_t> installedMemoryBytes() override { return std::nullopt; }
  QCoro::Task<bool> buildCertificateChain(QByteArray) override;
};

// A new Win32System in Windows builds, a NoWindowsSystem in the others.
std::unique_ptr<WindowsSystem> makeWindowsSystem();

// The machine Path followed by the user Path (the non-empty ones, joined
// with ";"), both expanded; none when both are missing or empty.
std::optional<QString> registryPath(WindowsSystem &system);
bool longPathsEnabled(WindowsSystem &system);
bool developerModeEnabled(WindowsSystem &system);
// True exactly when the policy value exists and is 0.
bool developerModeLockedByPolicy(WindowsSystem &system);

} // namespace tarnwick
