#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace tarnwick::standins {

// The calls the host program makes of the update library. The library runs
// its own thread; the two callbacks are called on it.
class UpdateLibrary {
public:
  using CanShutdownCallback = int (*)();
  using ShutdownRequestCallback = void (*)();

  virtual ~UpdateLibrary() = default;

  // Answers false when the key is refused.
  virtual bool setEddsaPublicKey(const QString &base64Key) = 0;
  virtual void setAppcastUrl(const QString &url) = 0;
  virtual void setAppDetails(const QString &company, const QString &application, const QString &version) = 0;
  virtual void setAppBuildVersion(const QString &build) = 0;
  virtual void setCanShutdownCallback(CanShutdownCallback callback) = 0;
  virtual void setShutdownRequestCallback(ShutdownRequestCallback callback) = 0;

  virtual void init() = 0;
  virtual void cleanup() = 0;
  virtual void checkUpdateWithUi() = 0;
  virtual void setAutomaticCheckForUpdates(bool enabled) = 0;
  virtual bool automaticCheckForUpdates() = 0;
  // Seconds since the Unix epoch; 0 or less when it never checked.
  virtual std::int64_t lastCheckTime() = 0;
};

// This build has no update library: it refuses every key, so the host
// program never configures or starts it.
class NoUpdateLibrary : public UpdateLibrary {
public:
  bool setEddsaPublicKey(const QString &) override { return false; }
  void setAppcastUrl(const QString &) override {}
  void setAppDetails(const QString &, const QString &, const QString &) override {}
  void setAppBuildVersion(const QString &) override {}
  void setCanShutdownCallback(CanShutdownCallback) override {}
  void setShutdownRequestCallback(ShutdownRequestCallback) override {}
  void init() override {}
  void cleanup() override {}
  void checkUpdateWithUi() override {}
  void setAutomaticCheckForUpdates(bool) override {}
  bool automaticCheckForUpdates() override { return false; }
  std::int64_t lastCheckTime() override { return 0; }
};

// The update library of this build.
std::unique_ptr<UpdateLibrary> makeUpdateLibrary();

} // namespace tarnwick::standins
