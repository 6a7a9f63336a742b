#pragma once

// The toolchain screens over the real controller on a Linux machine of
// fakes: a PATH of fake tools, the test's own os-release file, the real
// probe and installer, release services and a packed SDK on a loopback
// server, preferences in memory, all in the test's private home; hosted in
// a KestApp with the studio's themes.

#include "app/theme/app_theme.h"
#include "app/toolchain/studio_toolchain_installer.h"
#include "app/toolchain/tool_probe.h"
#include "app/toolchain/toolchain_controller.h"
#include "kest/src/app/app.h"
#include "kest/src/components/button.h"
#include "kest/src/components/dialog.h"
#include "kest/src/utils/platform_brightness.h"
#include "kest/src/utils/text.h"
#include "tests/fakes/fake_tools/fake_tools.h"
#include "tests/kest/support/app_screenshot.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/support/await_task.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace tarnwick::test {

inline QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

inline const QByteArray kFlutterReleases = "/flutter_infra_release/releases/releases_linux.json";
inline const QByteArray kArchive = "/archives/flutter-3.27.1.tar.xz";
inline const QByteArray kRegistry = "/api/packages/brevix_cli";

// The release manifests of Flutter 3.27.1 (a packed fake SDK) and the CLI
// 2.1.0. A target in `held` is answered only at `release`; with
// `stallArchive` the archive sends one MiB of its body past where the
// request starts (a range resumes a partial download) and then nothing
// more; `advertisedArchiveBytes` replaces the archive's size in answers to
// HEAD and in a stalled body (a plan the size of a real SDK; its download
// would fail).
class ReleaseServer {
public:
  ReleaseServer() {
    get[kRegistry] = {200, json({{"versions", QJsonArray{QJsonObject{{"version", "2.1.0"}}}}})};
    server.setHandler([this](const ReceivedRequest &request, QTcpSocket *socket) {
      if (request.target == kArchive && request.method == "HEAD") {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                      QByteArray::number(advertisedArchiveBytes.value_or(archive.size())) + "\r\n\r\n");
        return;
      }
      if (held.count(request.target)) {
        _waiting.emplace_back(request.target, socket);
        return;
      }
      if (request.target == kArchive) {
        if (stallArchive) {
          // Progress is reported once a whole MiB more has come: exactly one
          // is sent, so every run reports that same byte count, whatever the
          // timing of the reads.
          const qint64 size = advertisedArchiveBytes.value_or(4 * kStalledBytes);
          const QByteArray range = request.header("Range").value_or(QByteArray());
          const qint64 from = range.startsWith("bytes=") ? range.mid(6, range.indexOf('-') - 6).toLongLong() : 0;
          socket->write(from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(from) +
                                       "-" + QByteArray::number(size - 1) + "/" + QByteArray::number(size) + "\r\n"
                                 : QByteArray("HTTP/1.1 200 OK\r\n"));
          socket->write("Content-Length: " + QByteArray::number(size - from) + "\r\n\r\n");
          socket->write(QByteArray(kStalledBytes, 'x'));
          return;
        }
        socket->write(LoopbackServer::response(200, archive));
        return;
      }
      const auto found = get.find(request.target);
      socket->write(found == get.end() ? LoopbackServer::response(404, "missing")
                                       : LoopbackServer::response(found->second.first, found->second.second));
    });
  }

  ToolchainServices services() const {
    const QUrl base(server.url(QString()));
    return {base, base, base, QStringLiteral("registry.test"), QStringLiteral("flutter.test")};
  }

  // Packs the SDK the archive holds, into `folder`; `sha` replaces its
  // digest in the release manifest.
  void packSdk(const QString &folder, FakeFlutterSdkOptions options = {}, std::optional<QString> sha = std::nullopt) {
    const QString file = folder + QStringLiteral("/flutter.tar.xz");
    options.version = QStringLiteral("3.27.1");
    ASSERT_TRUE(FakeFlutterSdk::pack(file, options));
    archive = readFile(file);
    const QString digest =
        sha.value_or(QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()));
    get[kFlutterReleases] = {
        200, json({{"base_url", server.url(QStringLiteral("/archives"))},
                   {"releases", QJsonArray{QJsonObject{{"channel", "stable"}, {"version", "3.27.1"},
                                                       {"archive", "flutter-3.27.1.tar.xz"}, {"sha256", digest}}}}})};
  }

  // Answers what waits on held targets.
  void release() {
    held.clear();
    for (auto &[target, socket] : _waiting)
      if (socket) {
        const auto found = get.find(target);
        socket->write(found == get.end() ? LoopbackServer::response(404, "missing")
                                         : LoopbackServer::response(found->second.first, found->second.second));
      }
    _waiting.clear();
  }
  bool waiting(const QByteArray &target) const {
    return std::any_of(_waiting.begin(), _waiting.end(), [&](const auto &w) { return w.first == target; });
  }
  int requests(const QByteArray &target, const QByteArray &method = "GET") const {
    return int(std::count_if(server.requests().begin(), server.requests().end(), [&](const ReceivedRequest &r) {
      return r.target == target && r.method == method;
    }));
  }

  LoopbackServer server;
  std::map<QByteArray, std::pair<int, QByteArray>> get;
  std::set<QByteArray> held;
  static constexpr qsizetype kStalledBytes = 1024 * 1024;
  bool stallArchive = false;
  std::optional<qint64> advertisedArchiveBytes;
  QByteArray archive;

private:
  std::vector<std::pair<QByteArray, QPointer<QTcpSocket>>> _waiting;
};

// The real installer, but for the removal of what earlier versions left
// (Linux has none to find): it removes the test's marker, or fails.
class LegacyInstaller : public ToolchainInstaller {
public:
  LegacyInstaller(std::unique_ptr<ToolchainInstaller> inner, QString marker, bool fails)
      : _inner(std::move(inner)), _marker(std::move(marker)), _fails(fails) {}

  QCoro::Task<RecordedInstall> installFlutter(FlutterRelease release, CancelTokenPtr token, ToolProgressReport report,
                                              std::optional<RecordedInstall> recorded) override {
    return _inner->installFlutter(std::move(release), std::move(token), std::move(report), std::move(recorded));
  }
  QCoro::Task<std::optional<RecordedPathLine>> configureFlutter(QString root, ToolProgressReport report) override {
    return _inner->configureFlutter(std::move(root), std::move(report));
  }
  QCoro::Task<std::optional<RecordedPathLine>> addToShellPath(QString folder, std::optional<QString> line) override {
    return _inner->addToShellPath(std::move(folder), std::move(line));
  }
  QCoro::Task<bool> shellPathHolds(QString folder, QString line) override {
    return _inner->shellPathHolds(std::move(folder), std::move(line));
  }
  QCoro::Task<RecordedInstall> upgradeFlutter(RecordedInstall recorded, ToolProgressReport report) override {
    return _inner->upgradeFlutter(std::move(recorded), std::move(report));
  }
  QCoro::Task<RecordedInstall> installBrevix(ToolVersion version, QString dart, ToolProgressReport report) override {
    return _inner->installBrevix(std::move(version), std::move(dart), std::move(report));
  }
  QCoro::Task<RecordedInstall> installGit(GitRelease release, CancelTokenPtr token, ToolProgressReport report) override {
    return _inner->installGit(std::move(release), std::move(token), std::move(report));
  }
  QCoro::Task<RecordedInstall> enableDeveloperMode(ToolProgressReport report) override {
    return _inner->enableDeveloperMode(std::move(report));
  }
  QCoro::Task<RecordedInstall> installCommandLineTools(CancelTokenPtr token, ToolProgressReport report) override {
    return _inner->installCommandLineTools(std::move(token), std::move(report));
  }
  QCoro::Task<> uninstallFlutter(RecordedInstall recorded) override { return _inner->uninstallFlutter(std::move(recorded)); }
  QCoro::Task<> uninstallBrevix(RecordedInstall recorded, std::optional<QString> dart) override {
    return _inner->uninstallBrevix(std::move(recorded), std::move(dart));
  }
  QCoro::Task<> uninstallGit(RecordedInstall recorded) override { return _inner->uninstallGit(std::move(recorded)); }
  QCoro::Task<> disableDeveloperMode() override { return _inner->disableDeveloperMode(); }
  QCoro::Task<> uninstallCommandLineTools() override { return _inner->uninstallCommandLineTools(); }
  QCoro::Task<> collectGarbage() override { return _inner->collectGarbage(); }
  QCoro::Task<> removeLegacyInstall() override {
    if (_fails)
      throw FileSystemException(QStringLiteral("Permission denied: ") + _marker);
    QFile::remove(_marker);
    co_return;
  }

private:
  std::unique_ptr<ToolchainInstaller> _inner;
  QString _marker;
  bool _fails;
};

class ToolchainUiTest : public ::testing::Test {
protected:
  // What the tests wait on runs the fake tools, a login shell, downloads and
  // unpacking: on a busy two-core machine that takes a while. The probes'
  // own limits are as generous, so a slow machine changes no verdict.
  static constexpr std::chrono::seconds kFlow{120};
  static bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds bound = kFlow) {
    return test::waitUntil(done, bound);
  }

  ToolchainUiTest() {
    QDir().mkpath(home);
    QDir().mkpath(bin);
    QDir().mkpath(packs);
    writeFile(osRelease, "ID=debian\nNAME=\"Debian GNU/Linux\"\n");
  }
  ~ToolchainUiTest() override {
    if (controller)
      waitUntil([&] { return !controller->isBusy(); });
    window.reset();
    controller.reset();
  }

  // The commands of a complete Linux desktop, less `absent`.
  void systemPackages(const QStringList &absent = {}) {
    for (const QString name : {"git", "curl", "unzip", "xz"}) {
      if (!absent.contains(name)) {
        ASSERT_TRUE(writeVersionTool(bin + "/" + name, FakeAnswer::printing(name.toUtf8() + " 1.0\n")));
      }
    }
  }
  // A Flutter of the user's on PATH, in their home as a user keeps it
  // (outside the folders the probe looks in by itself).
  void hostFlutter(const QString &version, const QString &channel = QStringLiteral("stable")) {
    ASSERT_TRUE(FakeFlutterSdk::create(hostFlutterRoot(), {.version = version, .channel = channel}));
    extraPath << hostFlutterRoot() + "/bin";
  }
  QString hostFlutterRoot() const { return home + "/sdk/flutter"; }
  void hostBrevix(const QString &version) {
    ASSERT_TRUE(writeBrevix(bin + "/brevix", FakeAnswer::printing("Brevix version: " + version.toUtf8() + "\n")));
  }
  // A Flutter the studio installed, in its own folder and its record.
  void ownFlutter(const QString &version) {
    const QString root = paths().flutterInstallDir();
    ASSERT_TRUE(FakeFlutterSdk::create(root, {.version = version}));
    const InstallRecord record = InstallRecord::empty().withTool(RecordedInstall{ToolId::flutter, root, version, {}, {}});
    awaitTask(record.save(paths().installRecordFile()));
  }
  void wrapper(FlutterWrapper which) { ASSERT_TRUE(writeWrapperShim(bin, which)); }
  // A flutter shim of the version manager on PATH.
  void flutterShim() {
    const QString root = dir.path() + "/fvm/versions/stable";
    ASSERT_TRUE(FakeFlutterSdk::create(root));
    ASSERT_TRUE(writeFlutterLauncher(bin + "/flutter", FakeAnswer::printing(bannered(machineVersionJson(root)))));
  }

  Environment environment() const {
    Environment env(false);
    env.set("HOME", home);
    env.set("PATH", (QStringList{bin} + extraPath).join(':'));
    env.set("SHELL", "/bin/bash");
    return env;
  }
  ToolchainPaths paths() const { return ToolchainPaths::forHome(home, environment(), host); }

  static QCoro::Task<Toolchain> probeOnce(ToolManifest manifest, ToolchainPaths paths, InstallRecord record, bool deep,
                                          std::shared_ptr<ProbeSystem> system, std::optional<OneShot<void>> gate,
                                          QString legacyMarker, HostPlatform host) {
    if (gate)
      co_await *gate;
    Toolchain chain = co_await Toolchain::resolve(std::move(manifest), std::move(paths), std::move(record), deep, system);
    if (!QFileInfo::exists(legacyMarker))
      co_return chain;
    ToolchainInventory inventory = chain.inventory();
    inventory.legacyInstallFound = true;
    co_return Toolchain(std::move(inventory), host);
  }

  ToolchainController &make(bool legacyRemovalFails = false) {
    ToolchainController::Options options;
    options.paths = paths();
    auto system = std::make_shared<MachineProbeSystem>(host, environment());
    system->osRelease = osRelease;
    system->limits = {.command = kFlow, .loginShell = kFlow};
    // The login shell the deep probe asks prints the same PATH.
    const QString shell = dir.path() + "/login-shell";
    FakeTool(shell).otherwise(FakeAnswer::printing("__TARNWICK_PATH__" + environment().get("PATH")->toUtf8() +
                                                   "__TARNWICK_PATH__\n")).write();
    system->loginShell = shell;
    options.probe = [this, system](ToolManifest manifest, ToolchainPaths paths, InstallRecord record, bool deep) {
      ++probes;
      std::optional<OneShot<void>> gate;
      if (probeGate && !probeGate->settled())
        gate = probeGate;
      return probeOnce(std::move(manifest), std::move(paths), std::move(record), deep, system, gate, legacyMarker,
                       host);
    };
    options.services = releases.services();
    options.openPreferences = [store = preferences] { return store; };
    options.profile = profile.value_or(ShellProfile::resolve(home, host, environment()));
    ToolchainInstallerFactory installer = [marker = legacyMarker, legacyRemovalFails,
                                           freeSpace = freeDiskBytes](const ToolchainPaths &p) {
      // The machine's installer, but for the free space its disk check reads.
      Downloads::Options downloads;
      if (freeSpace)
        downloads.freeBytes = [freeSpace](const QString &) { return freeSpace; };
      return std::unique_ptr<ToolchainInstaller>(new LegacyInstaller(
          StudioToolchainInstaller::create(p, std::move(downloads)), marker, legacyRemovalFails));
    };
    // The first probe runs every fake tool and the login shell.
    controller = awaitTask(ToolchainController::create(installer, std::move(options)), kFlow);
    return *controller;
  }

  // The install shots' download: an SDK of a real one's size, resumed from
  // the partial file an earlier try left (sparse, so it takes no room) and
  // stalled one MiB on, on a disk with room for it. The free space is given,
  // since the check wants three times the size free and the test's disk may
  // not have that. Set in each shot's scenario: a cancel keeps what came.
  static constexpr qint64 kSdkBytes = 1'180'000'000;
  static constexpr qint64 kResumedBytes = 400 * 1024 * 1024;
  static constexpr qint64 kMidwayBytes = kResumedBytes + ReleaseServer::kStalledBytes;
  void midwaySdkDownload() {
    releases.stallArchive = true;
    releases.advertisedArchiveBytes = kSdkBytes;
    freeDiskBytes = 50'000'000'000;
    // The installer's name for the SDK's download.
    QFile part(paths().downloadsDir() + "/flutter_3.27.1.tar.xz.part");
    ASSERT_TRUE(QDir().mkpath(paths().downloadsDir()));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly) && part.resize(kResumedBytes)) << part.fileName().toStdString();
  }
  void endMidwaySdkDownload() {
    releases.stallArchive = false;
    releases.advertisedArchiveBytes.reset();
    freeDiskBytes.reset();
    QDir(paths().downloadsDir()).removeRecursively();
  }

  // A shown KestApp in the studio's light theme with `page` as its home.
  kest::KestApp &showApp(QWidget *page, QSize size = QSize(900, 640)) {
    desktop.report(kest::Brightness::light);
    window = std::make_unique<QWidget>();
    window->resize(size);
    app = new kest::KestApp({.theme = buildLightTheme(),
                             .darkTheme = buildDarkTheme(),
                             .themeMode = mode,
                             .home = page,
                             .platformBrightness = &desktop},
                            window.get());
    app->setGeometry(window->rect());
    QCursor::setPos(QPoint(-10000, -10000));
    window->show();
    QApplication::setActiveWindow(window.get());
    kest::test::ManualClock::flush();
    return *app;
  }

  // Whole-window shots in the light and the dark mode. Dialogs keep the
  // theme they were pushed in, so `scenario` builds the screen afresh in
  // each mode; `after` runs once each is taken.
  void shots(const QString &name, const std::function<void()> &scenario, const std::function<void()> &after = {}) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QDir folder(kest::test::screenshotDir() + "/" + QString::fromUtf8(info->test_suite_name()));
    folder.mkpath(".");
    for (const bool dark : {false, true}) {
      window.reset();
      controller.reset();
      mode = dark ? kest::ThemeMode::dark : kest::ThemeMode::light;
      scenario();
      clock.advance(std::chrono::milliseconds(400));
      for (const double ratio : {1.0, 2.0}) {
        const QString path = folder.filePath(
            QStringLiteral("%1-%2@%3x.png").arg(name, dark ? "dark" : "light").arg(int(ratio)));
        EXPECT_TRUE(kest::test::renderWindow(*window, ratio).save(path)) << path.toStdString();
      }
      if (after)
        after();
      // The controller outlives what it runs.
      if (controller) {
        EXPECT_TRUE(waitUntil([&] { return !controller->isBusy(); }));
      }
    }
    mode = kest::ThemeMode::light;
  }

  std::vector<kest::KestRoute *> routes() const { return app->navigator()->routes(); }
  // The page of the top route, when it is a T.
  template <class T> T *current() const {
    kest::KestRoute *route = app->navigator()->currentRoute();
    if (!route || route == routes().front())
      return nullptr;
    return findIn<T>(route->page());
  }
  template <class T> static T *findIn(QWidget *page) {
    if (!page)
      return nullptr;
    if (auto *t = qobject_cast<T *>(page))
      return t;
    return page->findChild<T *>();
  }
  template <class T> T *waitForDialog() {
    T *found = nullptr;
    if (!waitUntil([&] { return (found = current<T>()) != nullptr; })) {
      kest::KestRoute *top = app->navigator()->currentRoute();
      QWidget *page = top ? top->page() : nullptr;
      ADD_FAILURE() << "no " << T::staticMetaObject.className() << " came up within " << kFlow.count()
                    << " s; the top route shows " << (page ? page->metaObject()->className() : "nothing");
    }
    clock.advance(std::chrono::milliseconds(400));
    return found;
  }
public:
  static QString textOf(QWidget *widget) {
    auto *text = findIn<kest::KestText>(widget);
    return text ? text->props().text : QString();
  }
protected:
  static void press(kest::KestButton *button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->props().enabled) << textOf(button).toStdString();
    QTest::keyClick(button, Qt::Key_Space);
  }
  void pressEscape() {
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window.get(), Qt::Key_Escape);
    clock.advance(std::chrono::milliseconds(400));
  }

  QTemporaryDir dir{testRoot() + QStringLiteral("/toolchain-ui-XXXXXX")};
  QString home = dir.path() + "/home";
  // The tools the installer runs find this home too.
  EnvGuard homeGuard{"HOME", QFile::encodeName(home)};
  QString bin = dir.path() + "/bin";
  QString packs = dir.path() + "/packs";
  QString osRelease = dir.path() + "/os-release";
  QString legacyMarker = dir.path() + "/legacy-left";
  QStringList extraPath;
  HostPlatform host{HostOs::linux};
  std::optional<ShellProfile> profile;
  // What the installer's disk check reads as free, instead of the disk's own.
  std::optional<std::int64_t> freeDiskBytes;
  std::optional<OneShot<void>> probeGate;
  int probes = 0;
  ReleaseServer releases;
  std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
  kest::test::ManualClock clock;
  kest::KestPlatformBrightness desktop{kest::KestPlatformBrightness::Source::manual};
  std::unique_ptr<ToolchainController> controller;
  std::unique_ptr<QWidget> window;
  kest::KestApp *app = nullptr;
  kest::ThemeMode mode = kest::ThemeMode::light;
  int quits = 0;
  std::function<void()> quit = [this] { ++quits; };
};

} // namespace tarnwick::test
