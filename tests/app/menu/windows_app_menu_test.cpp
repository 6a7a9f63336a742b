/*
 * Tests a menu bar widget at three levels: the entries its menus would build, the keys it takes,
 * and the pixels and focus seen in a real window. Most cases create a MenuScene, set its plain
 * fields, then call show(), which creates the app and the bar; before that, both pointers are
 * null. The bar's callbacks read the scene's fields when called and count into a Recorder, so a
 * test can change state and look again. Entry checks run the menus' factories into throwaway
 * widgets, while focus and closing checks click with a simulated pointer and advance a manual
 * clock. The server case drives a fake toolchain, and the screenshot cases compare sampled pixels
 * with the theme's colours.
 */
#include "app/menu/windows_app_menu.h"

#include "app/agent/agent_controller.h"
#include "app/dev_server/brevix_process_controller.h"
#include "app/platform/host_channels/exit_request.h"
#include "app/platform/preferences/preferences_store.h"
#include "app/session/project_session.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/widgets/landing_scaffold.h"
#include "app/toolchain/toolchain_source.h"
#include "kest/src/app/app.h"
#include "kest/src/components/menubar.h"
#include "kest/src/raw_components/separator.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"
#include "tests/app/dev_server/dev_fixture.h"
#include "tests/kest/src/components/menu_fixtures.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/app_screenshot.h"
#include "tests/support/await_task.h"
#include "tests/support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <limits>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using kest::KestContextMenuItem;

// A comparable copy of what one entry shows, which outlives the widget it was read from. `checked`
// has three states: nullopt for an entry that is no check entry, otherwise whether its mark is
// set.
struct Entry {
  QString label;
  bool enabled;
  std::optional<bool> checked;
  bool operator==(const Entry &) const = default;
};

// Makes failure messages readable: a disabled, unmarked check entry "X" prints as "X (disabled) [
// ]", while an enabled plain one prints as "X".
std::ostream &operator<<(std::ostream &out, const Entry &e) {
  return out << e.label.toStdString() << (e.enabled ? "" : " (disabled)")
             << (e.checked ? (*e.checked ? " [x]" : " [ ]") : "");
}

// The entries a menu would open with now, separators left out.
std::vector<Entry> entries(const kest::KestMenuItems &factories) {
  std::vector<Entry> out;
  for (const auto &make : factories) {
    // Each factory call yields a new widget without a parent here, so the unique_ptr has to
    // destroy it at the end of the turn. Widgets of another type fail the cast and are skipped, so
    // positions in the result can differ from positions in the factory list.
    std::unique_ptr<QWidget> widget(make());
    if (auto *item = qobject_cast<KestContextMenuItem *>(widget.get()))
      out.push_back({item->accessibleName(), item->itemProps().enabled, item->itemProps().checked});
  }
  return out;
}

// Matches the whole label exactly and returns the first hit. A missing entry gives nullopt and a
// greyed one gives an Entry with `enabled` false, so tests can tell the two apart.
std::optional<Entry> find(const std::vector<Entry> &list, const QString &label) {
  for (const Entry &e : list)
    if (e.label == label)
      return e;
  return std::nullopt;
}

struct Recorder {
  int newProject = 0, checks = 0, uninstall = 0, about = 0, migrations = 0, repair = 0, add = 0, remove = 0;
  std::vector<bool> automatic;
};

// A bar over real controllers in a studio root, recording its callbacks.
struct MenuScene {
  explicit MenuScene(HostPlatform host = HostPlatform(HostOs::windows),
                     Toolchain tools = Toolchain(ToolchainInventory{}))
      : host(std::move(host)) {
    prefs = std::make_shared<MemoryPreferencesStore>();
    // The lambda holds its own shared_ptr to the store, so the session and the theme controller
    // open the same in-memory preferences. Each scene makes a new store, so nothing carries over
    // from one case to the next.
    const PreferencesOpener open = [p = prefs] { return std::shared_ptr<PreferencesStore>(p); };
    session = std::make_unique<ProjectSession>(
        open, [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    toolchain = std::make_unique<FixedToolchainSource>(std::move(tools));
    DevServerTimings timings;
    timings.watch = std::chrono::milliseconds(20);
    timings.poll = std::chrono::milliseconds(10);
    timings.client.hotRestart = std::chrono::milliseconds(300);
    // The process controller is given raw pointers to the session and the toolchain, so both are
    // built before it. The constructor creates no widget; that waits for show(), after the test
    // has set its fields.
    process = std::make_unique<BrevixProcessController>(session.get(), toolchain.get(), launchRunnerProcess, timings);
    agent = std::make_unique<AgentController>([] { return std::optional<QString>(); }, *toolchain, *prefs);
    theme = std::make_unique<ThemeController>(open);
  }

  ~MenuScene() {
    // The widgets go first, because the bar was handed raw pointers to the controllers. The
    // process and agent are then disposed while the session and toolchain still exist, since the
    // unique_ptr members are released only after this body. Deleting a null `app` does nothing,
    // which covers scenes that use args() without show().
    delete app;
    process->dispose();
    agent->dispose();
  }

  // The callbacks capture `this`, so the scene must outlive any bar built from these arguments,
  // including a bar that a test creates itself.
  WindowsAppMenuBarArgs args() {
    WindowsAppMenuBarArgs a;
    a.platform = host;
    a.session = session.get();
    a.process = process.get();
    a.agent = agent.get();
    a.theme = theme.get();
    a.onNewProject = [this] {
      ++calls.newProject;
      // Notes whether the session had already lost its project at the moment of the call. A check
      // after the fact could not tell closing first from closing afterwards.
      closedAtNewProject = !session->projectPath();
    };
    a.onCheckForUpdates = [this] { ++calls.checks; };
    a.onUninstall = [this] { ++calls.uninstall; };
    // The count goes up even when no `about` hook is set; the hook lets a test open a dialog from
    // inside the entry's action.
    a.onAbout = [this] {
      ++calls.about;
      if (about)
        about();
    };
    // Derived from the same field as the reason below, so the two answers cannot contradict each
    // other.
    a.canCheckForUpdates = [this] { return updatesReason == std::nullopt; };
    a.updatesUnavailableReason = [this] { return updatesReason; };
    a.onAutomaticallyChecksChanged = [this](bool value) { calls.automatic.push_back(value); };
    a.automaticallyChecks = [this] { return automatic; };
    a.canOpenProjects = [this] { return canOpen; };
    a.onCreateAndApplyMigrations = [this] { ++calls.migrations; };
    a.onCreateRepairMigration = [this] { ++calls.repair; };
    a.isCompactWindow = [this] { return compact; };
    a.desktopIntegrationStatus = [this] { return status; };
    a.onAddToApplications = [this] { ++calls.add; };
    a.onRemoveFromApplications = [this] { ++calls.remove; };
    a.openUrl = [this](QUrl url) { opened << url; };
    return a;
  }

  void show() {
    kest::KestApp::Options options;
    options.theme = buildLightTheme();
    options.darkTheme = buildDarkTheme();
    // Fixed to light so that the expected colours don't depend on the desktop's setting; tests
    // that sample this window compare with buildLightTheme().
    options.themeMode = kest::ThemeMode::light;
    options.home = new QWidget;
    // The bar wraps the child the app passes in, and the builder is the only place that sets
    // `bar`. Tests must therefore call show() before they touch it.
    options.builder = [this](QWidget *context, QWidget *child) {
      bar = new WindowsAppMenuBar(args(), child, context);
      return bar;
    };
    app = new kest::KestApp(std::move(options));
    app->resize(900, 500);
    app->show();
    // Qt gives keyboard focus to widgets of the active window, so without this the focus checks
    // would have nothing to look at.
    QApplication::setActiveWindow(app);
  }

  // A field on the home page, holding the focus.
  QLineEdit *focusedField() {
    auto *field = new QLineEdit(app->navigator()->routes().front()->page());
    field->setGeometry(20, 100, 200, 30);
    field->show();
    field->setFocus();
    return field;
  }
  // The menu at `index`, opened by a click on its title.
  kest::KestMenubarItem *openByPointer(int index, kest::test::Pointer &pointer, kest::test::ManualClock &clock) {
    // The titles are addressed by position throughout: 0 File, 1 View, 2 Server, 3 Logs, 4 Help. A
    // reordered bar needs these indexes changed in every test.
    kest::KestMenubarItem *item = bar->menubar()->items()[std::size_t(index)];
    pointer.click(kest::test::centreOf(item->button()));
    clock.advance(400ms);
    return item;
  }

  // Runs the factories again on each call and opens no popover, so the result reflects the state
  // at that moment. Call it again after a change rather than keeping an old result.
  std::vector<Entry> menu(int index) const { return entries(bar->menubar()->items()[std::size_t(index)]->items()); }

  // Hands the event straight to the bar, past the window's own delivery, and returns whether the
  // bar took the key. That is not the same as whether an action ran. The event carries no text, so
  // a match can rest only on key and modifiers.
  bool key(Qt::Key k, Qt::KeyboardModifiers mods, bool autoRepeat = false) {
    QKeyEvent event(QEvent::KeyPress, k, mods, QString(), autoRepeat);
    return bar->handleKey(event);
  }

  // Members are destroyed in reverse order of declaration, so theme, agent and process go before
  // the toolchain, session and preferences they were built from. Keep this order when adding a
  // controller.
  HostPlatform host;
  std::shared_ptr<MemoryPreferencesStore> prefs;
  std::unique_ptr<ProjectSession> session;
  std::unique_ptr<FixedToolchainSource> toolchain;
  std::unique_ptr<BrevixProcessController> process;
  std::unique_ptr<AgentController> agent;
  std::unique_ptr<ThemeController> theme;
  kest::KestApp *app = nullptr;
  WindowsAppMenuBar *bar = nullptr;
  Recorder calls;
  bool closedAtNewProject = false;
  bool canOpen = true;
  bool compact = false;
  bool automatic = true;
  std::optional<QString> updatesReason;
  DesktopIntegrationStatus status = DesktopIntegrationStatus::unavailable;
  QList<QUrl> opened;
  std::function<void()> about;
};

// Lays out a project as a folder holding a server package that depends on brevix: "alpha" gives
// alpha/alpha_server/pubspec.yaml. Returns the outer folder, whose base name is what Open Recent
// lists.
QString projectFolder(const QTemporaryDir &dir, const QString &name) {
  const QString path = dir.filePath(name);
  QDir().mkpath(path + "/" + name + "_server");
  test::writeFile(path + "/" + name + "_server/pubspec.yaml",
                  "name: " + name.toUtf8() + "_server\ndependencies:\n  brevix: ^2.0.0\n");
  return path;
}

TEST(WindowsAppMenuBar, FileEntriesFollowTheGateAndTheRecents) {
  struct Case {
    bool canOpen;
    bool recents;
    bool expectRecent;
  };
  // The last row separates the two conditions: a recent project exists, yet Open Recent stays
  // disabled because the gate is shut.
  for (const Case c : {Case{true, false, false}, Case{true, true, true}, Case{false, true, false}}) {
    MenuScene scene;
    scene.canOpen = c.canOpen;
    QTemporaryDir dir;
    if (c.recents) {
      const QString path = projectFolder(dir, "alpha");
      test::awaitTask(scene.session->openPath(path));
      // Opening puts the project among the recents, and closing it again leaves none open, so
      // Close is expected to be disabled in every row.
      scene.session->closeProject();
    }
    scene.show();
    const auto file = scene.menu(0);
    SCOPED_TRACE(testing::Message() << "canOpen " << c.canOpen << " recents " << c.recents);
    EXPECT_EQ(find(file, "New Project")->enabled, c.canOpen);
    EXPECT_EQ(find(file, "Open...")->enabled, c.canOpen);
    EXPECT_EQ(find(file, "Settings...")->enabled, c.canOpen);
    EXPECT_EQ(find(file, "Open Recent")->enabled, c.expectRecent);
    EXPECT_FALSE(find(file, "Close")->enabled);
    EXPECT_TRUE(find(file, "Exit")->enabled);
    if (c.recents) {
      // One sub-entry per recent project, by its folder's base name.
      std::unique_ptr<QWidget> recent(scene.bar->menubar()->items()[0]->items()[2]());
      // Position 2 in File's factory list is Open Recent. The built item carries its own list of
      // factories, which entries() reads like a top-level menu; `recent` has to stay alive
      // meanwhile.
      EXPECT_EQ(entries(qobject_cast<KestContextMenuItem *>(recent.get())->items()),
                (std::vector<Entry>{{"alpha", true, std::nullopt}}));
    }
  }
}

TEST(WindowsAppMenuBar, HelpAndLogsFollowTheHostAndTheUpdateState) {
  {
    MenuScene scene;
    scene.updatesReason = QStringLiteral("unavailable in this build");
    scene.show();
    const auto help = scene.menu(4);
    // With a reason set, the label carries it in parentheses where the ellipsis would be, so the
    // lookup needs the full text. Comparing the whole Entry also pins that it is disabled and is
    // no check entry.
    EXPECT_EQ(*find(help, "Check for Updates (unavailable in this build)"),
              (Entry{"Check for Updates (unavailable in this build)", false, std::nullopt}));
    EXPECT_FALSE(find(help, "Check for Updates Automatically")->enabled);
    EXPECT_TRUE(find(help, "Uninstall Tarnwick..."));
    EXPECT_FALSE(find(help, "Add to Applications..."));
    // No project: every Logs entry is disabled.
    for (const Entry &e : scene.menu(3))
      EXPECT_FALSE(e.enabled) << e;
  }
  // Add and Remove exclude each other, and an integration managed by something else offers
  // neither.
  struct Case {
    DesktopIntegrationStatus status;
    bool add;
    bool remove;
  };
  for (const Case c : {Case{DesktopIntegrationStatus::notAdded, true, false},
                       Case{DesktopIntegrationStatus::addedByTarnwick, false, true},
                       Case{DesktopIntegrationStatus::managedByOther, false, false}}) {
    MenuScene scene(HostPlatform(HostOs::linux));
    scene.status = c.status;
    scene.show();
    const auto help = scene.menu(4);
    // No reason is set in these scenes, so the plain label is back. The nullopt shows a command
    // without a mark, in contrast to the automatic entry next to it, which is marked because the
    // scene's `automatic` starts out true.
    EXPECT_EQ(find(help, "Check for Updates...")->checked, std::nullopt);
    EXPECT_EQ(find(help, "Check for Updates Automatically")->checked, true);
    EXPECT_FALSE(find(help, "Uninstall Tarnwick..."));
    EXPECT_EQ(find(help, "Add to Applications...").has_value(), c.add);
    EXPECT_EQ(find(help, "Remove from Applications...").has_value(), c.remove);
    EXPECT_TRUE(find(scene.menu(0), "Quit"));
  }
}

// In a menu with a check entry every label without a mark is inset to line
// up with the labels after one: one text column. A menu without check
// entries insets nothing. An entry that opens a submenu shows its chevron,
// disabled too.
TEST(WindowsAppMenuBar, EveryLabelBesideACheckEntryIsInsetAndASubmenuShowsItsChevron) {
  using kest::KestContextMenuItemVariant;
  struct Shown {
    KestContextMenuItemVariant variant;
    bool chevron;
  };
  // Builds the entries one by one until the label matches, then copies out the variant and whether
  // a descendant icon has the chevron's code point. The widget dies on return, so no pointer to it
  // may escape.
  const auto shownOf = [](const kest::KestMenuItems &menu, const QString &label) {
    for (const auto &make : menu) {
      std::unique_ptr<QWidget> widget(make());
      if (auto *item = qobject_cast<KestContextMenuItem *>(widget.get()); item && item->accessibleName() == label) {
        bool chevron = false;
        for (const kest::KestIcon *icon : item->findChildren<kest::KestIcon *>())
          chevron = chevron || icon->props().icon.codePoint == 0xE06F;
        return std::optional(Shown{item->itemProps().variant, chevron});
      }
    }
    return std::optional<Shown>();
  };
  // Keeps a missing entry as nullopt, so comparing it with a variant fails the expectation instead
  // of reading an empty optional.
  const auto variantOf = [&](const kest::KestMenuItems &menu, const QString &label) {
    const std::optional<Shown> shown = shownOf(menu, label);
    return shown ? std::optional(shown->variant) : std::nullopt;
  };
  // Both values are needed: the automatic entry is `primary` when marked, since its mark fills the
  // space, and `inset` when not. Its neighbours must be inset in both cases.
  for (const bool automatic : {false, true}) {
    SCOPED_TRACE(testing::Message() << "automatic " << automatic);
    MenuScene scene;
    scene.automatic = automatic;
    scene.show();
    // View > Appearance: Light Mode beside the marked Use System Appearance.
    std::unique_ptr<QWidget> appearance(scene.bar->menubar()->items()[1]->items()[0]());
    // These items belong to the nested menu of View's first entry, so `appearance` must outlive
    // the call that reads them.
    EXPECT_EQ(variantOf(qobject_cast<KestContextMenuItem *>(appearance.get())->items(), "Light Mode"),
              KestContextMenuItemVariant::inset);
    // Help holds a check entry, marked or not: every other label is inset.
    const kest::KestMenuItems help = scene.bar->menubar()->items()[4]->items();
    EXPECT_EQ(variantOf(help, "Check for Updates Automatically"),
              automatic ? KestContextMenuItemVariant::primary : KestContextMenuItemVariant::inset);
    EXPECT_EQ(variantOf(help, "About Tarnwick"), KestContextMenuItemVariant::inset);
    // Logs: the commands beside the log sources' check entries.
    const kest::KestMenuItems logs = scene.bar->menubar()->items()[3]->items();
    for (const QString label : {"Show Logs", "Log Level"})
      EXPECT_EQ(variantOf(logs, label), KestContextMenuItemVariant::inset) << label.toStdString();
    EXPECT_TRUE(shownOf(logs, "Log Level")->chevron);
    // File has no check entry; its Open Recent, disabled without recents,
    // keeps its chevron.
    const kest::KestMenuItems file = scene.bar->menubar()->items()[0]->items();
    EXPECT_EQ(variantOf(file, "New Project"), KestContextMenuItemVariant::primary);
    const std::optional<Shown> recent = shownOf(file, "Open Recent");
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->variant, KestContextMenuItemVariant::primary);
    EXPECT_TRUE(recent->chevron);
  }
}

// The appearances are one choice of three: radios to a screen reader, the
// chosen one checked; a toggle of another menu stays a checkable menu item.
TEST(WindowsAppMenuBar, TheAppearancesAreAnnouncedAsRadios) {
  MenuScene scene;
  scene.automatic = false;
  scene.show();
  std::unique_ptr<QWidget> appearance(scene.bar->menubar()->items()[1]->items()[0]());
  QStringList heard;
  for (const auto &make : qobject_cast<KestContextMenuItem *>(appearance.get())->items()) {
    std::unique_ptr<QWidget> widget(make());
    if (auto *item = qobject_cast<KestContextMenuItem *>(widget.get())) {
      QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item->button());
      // Packs label, role number and checked bit into one string, such as "Light Mode", the radio
      // role's number and 0. The accessible interface is asked of the item's inner button, not of
      // the item itself.
      heard << QStringLiteral("%1 %2 %3").arg(item->accessibleName()).arg(a->role()).arg(a->state().checked);
    }
  }
  const int radio = QAccessible::RadioButton;
  // Comparing the whole list pins the order and the number of choices too, and that exactly one is
  // checked.
  EXPECT_EQ(heard, (QStringList{QStringLiteral("Use System Appearance %1 1").arg(radio),
                                QStringLiteral("Light Mode %1 0").arg(radio), QStringLiteral("Dark Mode %1 0").arg(radio)}));
}

TEST(WindowsAppMenuBar, ShortcutsMatchOnTheKeyAndModifiersOnly) {
  struct Case {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool repeat;
    HostOs os;
    bool canOpen;
    bool handled;
    int newProject;
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  // `handled` and `newProject` differ on purpose. A blocked Ctrl+N is still taken by the bar but
  // calls nothing (true, 0), while an auto-repeated one is not taken at all (false, 0). An added
  // modifier makes a different shortcut: Ctrl+Shift+R is known, Ctrl+Alt+R is not.
  for (const Case c : {
           Case{"Ctrl+N", Qt::Key_N, ctrl, false, HostOs::windows, true, true, 1},
           Case{"Ctrl+N repeat", Qt::Key_N, ctrl, true, HostOs::windows, true, false, 0},
           Case{"Ctrl+N blocked", Qt::Key_N, ctrl, false, HostOs::windows, false, true, 0},
           Case{"Ctrl+Shift+N", Qt::Key_N, ctrl | Qt::ShiftModifier, false, HostOs::windows, true, false, 0},
           Case{"Ctrl+Alt+R", Qt::Key_R, ctrl | Qt::AltModifier, false, HostOs::windows, true, false, 0},
           Case{"Ctrl+R", Qt::Key_R, ctrl, false, HostOs::windows, true, true, 0},
           Case{"Ctrl+Shift+R", Qt::Key_R, ctrl | Qt::ShiftModifier, false, HostOs::windows, true, true, 0},
           Case{"Ctrl+M disabled", Qt::Key_M, ctrl, false, HostOs::windows, true, true, 0},
           Case{"Ctrl+comma", Qt::Key_Comma, ctrl, false, HostOs::windows, true, true, 0},
           Case{"N alone", Qt::Key_N, Qt::NoModifier, false, HostOs::windows, true, false, 0},
           Case{"Ctrl+Q on Windows", Qt::Key_Q, ctrl, false, HostOs::windows, true, false, 0},
           Case{"Ctrl+Q on Linux", Qt::Key_Q, ctrl, false, HostOs::linux, true, true, 0},
       }) {
    MenuScene scene{HostPlatform(c.os)};
    scene.canOpen = c.canOpen;
    int exits = 0;
    // The broker is reached through a free function and not through the scene, so its handler
    // would outlast this turn. Answering `cancel` lets the request be counted without ending the
    // test process.
    exitRequestBroker().setExitHandler([&exits]() -> QCoro::Task<AppExitResponse> {
      ++exits;
      co_return AppExitResponse::cancel;
    });
    scene.show();
    EXPECT_EQ(scene.key(c.key, c.mods, c.repeat), c.handled) << c.name;
    EXPECT_EQ(scene.calls.newProject, c.newProject) << c.name;
    // One exit is expected only where Ctrl+Q is a shortcut, which is the Linux row; the Windows
    // row must leave the count at 0.
    EXPECT_EQ(exits, c.key == Qt::Key_Q && c.handled ? 1 : 0) << c.name;
    // The handler refers to the local `exits`, so it has to be removed before that variable goes
    // out of scope.
    exitRequestBroker().setExitHandler({});
  }
}

TEST(WindowsAppMenuBar, AMatchIsEatenBeforeATextFieldAndKeysWorkInTheCompactWindow) {
  MenuScene scene;
  scene.show();
  auto *field = new QLineEdit(scene.bar->child());
  field->show();
  field->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, QStringLiteral("n"));
  // Sent to the native window rather than to the field, so the event takes the route of a real key
  // press and the bar gets its turn before the focused widget.
  QApplication::sendEvent(scene.app->windowHandle(), &press);
  EXPECT_EQ(scene.calls.newProject, 1);
  // The counterpart: an unmatched key must pass through. The field holding exactly "a" also shows
  // that the earlier "n" never reached it.
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(scene.app->windowHandle(), &plain);
  EXPECT_EQ(field->text(), QStringLiteral("a"));

  scene.compact = true;
  // The compact flag is only a value behind a callback; changing it tells the bar nothing, so the
  // redraw has to be asked for.
  scene.bar->redraw();
  EXPECT_FALSE(scene.bar->menubar()->isVisibleTo(scene.bar));
  EXPECT_FALSE(scene.bar->bottomLine()->isVisibleTo(scene.bar));
  // The count reaching 2 shows that the shortcut doesn't depend on the menu strip being visible.
  QApplication::sendEvent(scene.app->windowHandle(), &press);
  EXPECT_EQ(scene.calls.newProject, 2);
}

// Help > About opens a dialog; once it is closed the focus is back in the
// field that had it before the menu, and the Help title has the closed fill.
TEST(WindowsAppMenuBar, AfterAnEntrysDialogTheTitleIsClosedAndTheFocusBack) {
  MenuScene scene;
  scene.show();
  QPushButton *ok = nullptr;
  // The hook pushes a popup route while the menu entry's action is still running, which is the
  // moment when the closing menu and the new dialog both have a claim on the focus. `ok` is filled
  // in when the route builds its page, so it stays null if the dialog never appears.
  scene.about = [&] {
    scene.app->navigator()->push(new kest::KestPopupRoute([&](QWidget *) {
      auto *page = new QWidget;
      ok = new QPushButton(QStringLiteral("OK"), page);
      ok->setFocusPolicy(Qt::TabFocus);
      ok->setGeometry(300, 200, 80, 30);
      return page;
    }, false, kest::Color(0x80000000)));
  };
  QLineEdit *field = scene.focusedField();
  kest::test::ManualClock clock;
  kest::test::Pointer pointer(scene.app);
  kest::KestMenubarItem *help = scene.openByPointer(4, pointer, clock);
  ASSERT_TRUE(help->popoverController()->isOpen());
  KestContextMenuItem *aboutEntry = nullptr;
  // Searches the widgets of the open popover, since the entries made by menu() are separate
  // throwaway copies that can't be clicked.
  for (auto *entry : help->popover()->panel()->findChildren<KestContextMenuItem *>())
    if (entry->accessibleName() == QStringLiteral("About Tarnwick"))
      aboutEntry = entry;
  ASSERT_NE(aboutEntry, nullptr);
  pointer.click(kest::test::centreOf(aboutEntry->button()));
  clock.advance(400ms);
  EXPECT_EQ(scene.calls.about, 1);
  ASSERT_NE(ok, nullptr);
  // The dialog holds the focus, not its OK, and the menu is gone.
  EXPECT_EQ(QApplication::focusWidget(), ok->parentWidget());
  EXPECT_FALSE(help->popoverController()->isOpen());
  scene.app->navigator()->pop();
  // Parks the pointer in the far corner of the 900 by 500 window, so that hovering can neither
  // reopen the menu nor tint the title before its fill is sampled.
  pointer.moveTo({880, 480});
  clock.advance(400ms);
  EXPECT_FALSE(help->popoverController()->isOpen());
  EXPECT_FALSE(scene.bar->menubar()->controller()->selectedIndex());
  EXPECT_EQ(QApplication::focusWidget(), field);
  const QRect box = kest::test::boxInWindow(help->button());
  // Sampled 3 pixels in from the button's corner, where there is fill but no title text.
  const QColor fill = kest::test::probe(kest::test::renderWindow(*scene.app, 1.0), QPointF(box.left() + 3, box.top() + 3));
  EXPECT_TRUE(kest::test::closeTo(fill, buildLightTheme()->colorScheme()->background())) << fill.name().toStdString();
}

// A shortcut acts on what is under a menu opened by pointer: the menu
// closes and gives the focus back to the field it found, as Escape does.
TEST(WindowsAppMenuBar, AShortcutClosesAnOpenMenuAndTheFocusGoesBack) {
  MenuScene scene;
  scene.show();
  QLineEdit *field = scene.focusedField();
  kest::test::ManualClock clock;
  kest::test::Pointer pointer(scene.app);
  kest::KestMenubarItem *view = scene.openByPointer(1, pointer, clock);
  ASSERT_TRUE(view->popoverController()->isOpen());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, QStringLiteral("n"));
  QApplication::sendEvent(scene.app->windowHandle(), &press);
  // Lets the closing run to its end on the manual clock before the state is checked.
  clock.advance(400ms);
  EXPECT_EQ(scene.calls.newProject, 1);
  EXPECT_FALSE(view->popoverController()->isOpen());
  EXPECT_FALSE(scene.bar->menubar()->controller()->selectedIndex());
  EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST(WindowsAppMenuBar, ALogLineDoesNotRedrawButANewOrRenamedAppDoes) {
  MenuScene scene;
  scene.show();
  RunnerLog &log = *scene.process->log();
  // The tests below count from this baseline, because showing the bar may already have caused
  // redraws.
  const int before = scene.bar->redraws();
  log.addLocal(QStringLiteral("a line"));
  EXPECT_EQ(scene.bar->redraws(), before);

  RunnerSnapshot snapshot;
  snapshot.flutterApps = {FlutterAppConfig{QStringLiteral("web"), QStringLiteral("Web"), false, std::nullopt}};
  log.applySnapshot(snapshot);
  EXPECT_EQ(scene.bar->redraws(), before + 1);
  log.addLocal(QStringLiteral("another line"));
  EXPECT_EQ(scene.bar->redraws(), before + 1);
  // Only the name changes and the first field stays "web", so a comparison by that field alone
  // would miss the change.
  snapshot.flutterApps[0].name = QStringLiteral("Website");
  log.applySnapshot(snapshot);
  EXPECT_EQ(scene.bar->redraws(), before + 2);
  EXPECT_TRUE(find(scene.menu(3), "Website"));
}

TEST(WindowsAppMenuBar, NewProjectWithAProjectOpenClosesItFirst) {
  MenuScene scene;
  QTemporaryDir dir;
  test::awaitTask(scene.session->openPath(projectFolder(dir, "alpha")));
  // Stops here with the session's own error if the project did not open; otherwise the close-first
  // check would pass without having tested anything.
  ASSERT_TRUE(scene.session->projectPath()) << scene.session->openError().value_or("").toStdString();
  scene.show();
  EXPECT_TRUE(find(scene.menu(0), "Close")->enabled);
  // Awaits the whole task, so the project is closed and the callback has run by the next line.
  // `closedAtNewProject` starts false, so only a callback that saw no open project can set it.
  test::awaitTask(scene.bar->newProject());
  EXPECT_EQ(scene.calls.newProject, 1);
  EXPECT_TRUE(scene.closedAtNewProject);
}

TEST(WindowsAppMenuBar, ServerEntriesFollowTheRunner) {
  struct Case {
    const char *name;
    QJsonObject scenario;
    bool holdHotRestart;
    bool hot, full, migrate;
  };
  const QJsonArray silent{QJsonObject{{"silent", true}}};
  // Full Restart stays available in all three rows. A hot restart in progress or a degraded stage
  // takes away Hot Restart and both migration entries.
  for (const Case &c : {
           Case{"running", {}, false, true, true, true},
           Case{"action running", {{"methods", QJsonObject{{"hotRestart", silent}}}}, true, false, true, false},
           Case{"degraded", {{"manifest", QJsonObject{{"stage", "degraded"}}}}, false, false, true, true},
       }) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir(test::testRoot() + "/m-XXXXXX");
    test::FakeTools tools = test::writeFakeTools(dir.filePath("bin"));
    tools.setScenario(c.scenario);
    const QString project = dir.filePath("p");
    test::writeFile(project + "/server/pubspec.yaml", "name: p_server\ndependencies:\n  brevix: ^1.0.0\n");
    // The package root is relative to the folder of this config file, so "../fw" from .dart_tool
    // means the project's own fw folder, where the library file is written next.
    test::writeFile(project + "/.dart_tool/package_config.json",
                    "{\"packages\":[{\"name\":\"brevix\",\"rootUri\":\"../fw\"}]}");
    test::writeFile(project + "/fw/lib/brevix.dart", "");
    {
      // The inner scope destroys the scene, and its controllers with it, before the leftover
      // processes are killed and the temporary folder is removed.
      MenuScene scene(HostPlatform(HostOs::windows), tools.toolchain());
      scene.show();
      test::awaitTask(scene.session->openPath(project));
      // Opening the project is not enough: the entries depend on a connected client and a reported
      // stage, and both arrive later.
      ASSERT_TRUE(test::waitUntil([&] { return scene.process->client() && scene.process->stage(); }, 10s));
      // Holds the restart without awaiting it, so the menu is read while the action is still in
      // flight. It is awaited further down, before the process is stopped.
      std::optional<QCoro::Task<void>> restart;
      if (c.holdHotRestart)
        restart.emplace(scene.process->hotRestart());
      const auto server = scene.menu(2);
      EXPECT_EQ(find(server, "Hot Restart")->enabled, c.hot);
      EXPECT_EQ(find(server, "Full Restart")->enabled, c.full);
      EXPECT_EQ(find(server, "Create and Apply Migrations")->enabled, c.migrate);
      EXPECT_EQ(find(server, "Create Repair Migration")->enabled, c.migrate);
      // A disabled action's shortcut is still handled, and does nothing.
      EXPECT_TRUE(scene.key(Qt::Key_M, Qt::ControlModifier));
      EXPECT_EQ(scene.calls.migrations, c.migrate ? 1 : 0);
      if (restart)
        test::awaitTask(std::move(*restart));
      test::awaitTask(scene.process->stop());
    }
    // Cleans up processes that survived the stop. The check for a pid above 1 matters because
    // kill() treats 0 and -1 as groups of processes, and 1 is the init process.
    for (const char *file : {"runner.pid", "launch.pid"})
      if (const qint64 pid = tools.pidIn(file); pid > 1)
        ::kill(pid_t(pid), SIGKILL);
  }
}

// Where the ink of a row of `image` (a shot at `ratio`) begins, from
// `box`'s left: the leftmost pixel of its middle half that stands out from
// the row's own fill at its left edge; -1 when none does.
double inkStart(const QImage &image, double ratio, const QRect &box) {
  // A single line through a glyph's middle (the spine of an S) starts later
  // than the glyph.
  int first = -1;
  // The box is in logical pixels and the image in device pixels, hence the factor. With top 40,
  // height 28 and ratio 2, QRect's bottom is 67 and the scan covers y from 94 up to, but not
  // including, 120.
  for (int y = int((box.top() + box.height() / 4.0) * ratio); y < int((box.bottom() - box.height() / 4.0) * ratio);
       ++y) {
    const QColor fill = image.pixelColor(int((box.left() + 1) * ratio), y);
    // Stops at the middle of the row, so a shortcut text or chevron on the right can't be taken
    // for the label.
    for (int x = int((box.left() + 1) * ratio); x < int((box.left() + box.width() / 2.0) * ratio); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The three channel differences are added up, and the sum must exceed 120 of a possible 765,
      // so faint antialiased edges don't count. On white, a grey of 215 gives exactly 120 and is
      // ignored, while 214 gives 123 and counts.
      if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) >
          120) {
        if (first < 0 || x < first)
          first = x;
        break;
      }
    }
  }
  // Converts back to logical pixels relative to the box: a first hit at 48 with ratio 2 and a left
  // edge of 10 gives 14.
  return first < 0 ? -1 : first / ratio - box.left();
}

// Each menu opened by a click, as a user opens it: its item keeps the
// selected fill, the menu's left edge is the item's, and the entries'
// labels (or the mark before one) line up.
TEST(WindowsAppMenuBar, Screenshots) {
  // The number is the title to open; -1 leaves all menus closed, so that only the bar and its
  // bottom line are checked.
  const std::vector<std::pair<QString, int>> menus = {{"bar", -1}, {"file", 0}, {"view", 1}, {"server", 2},
                                                      {"logs", 3}, {"help", 4}};
  for (const auto &[name, index] : menus) {
    SCOPED_TRACE(name.toStdString());
    MenuScene scene;
    WindowsAppMenuBar *bar = nullptr;
    int lineY = -1;
    QRect item, panel;
    std::vector<QRect> rows;
    std::vector<int> labels; // where each entry's label starts
    const kest::test::Shots shots = kest::test::appScreenshots(
        "windows_app_menu_" + name, QSize(720, 420),
        [&] {
          bar = new WindowsAppMenuBar(scene.args(), nullptr);
          return bar;
        },
        [&](kest::KestApp &) {
          lineY = bar->bottomLine()->mapTo(bar->window(), QPoint(0, 0)).y();
          if (index < 0)
            return;
          kest::KestMenubarItem *top = bar->menubar()->items()[std::size_t(index)];
          kest::test::Pointer pointer(bar->window());
          pointer.moveTo({700, 400});
          pointer.click(kest::test::centreOf(top->button()));
          // Moves off the title after the click, so the fill sampled later is that of the selected
          // item and not a hover effect.
          pointer.moveTo({700, 400});
          kest::test::ManualClock::flush();
          ASSERT_TRUE(top->popoverController()->isOpen());
          item = kest::test::boxInWindow(top->button());
          panel = kest::test::boxInWindow(top->popover()->panel());
          // Starts the lists afresh on each run of this callback, so that rows from an earlier run
          // can't mix with the current ones.
          rows.clear();
          labels.clear();
          for (auto *entry : top->popover()->panel()->findChildren<KestContextMenuItem *>()) {
            rows.push_back(kest::test::boxInWindow(entry->button()));
            // An entry may hold more than one text, so the leftmost counts as its label. An entry
            // without text keeps the maximum and then fails the one-column check.
            int left = std::numeric_limits<int>::max();
            for (kest::KestText *text : entry->button()->findChildren<kest::KestText *>())
              left = std::min(left, kest::test::boxInWindow(text).left());
            labels.push_back(left);
          }
        },
        {buildLightTheme(), buildDarkTheme()});
    ASSERT_FALSE(shots.shots.empty());
    for (const kest::test::Shot &shot : shots.shots) {
      SCOPED_TRACE(shot.path.toStdString());
      const auto theme = shot.brightness == kest::Brightness::light ? buildLightTheme() : buildDarkTheme();
      const kest::KestColorScheme &colours = *theme->colorScheme();
      const double r = shot.devicePixelRatio;
      if (index < 0) {
        // The line under the bar is the scheme's border colour.
        const QColor pixel = shot.image.pixelColor(int(300 * r), int(lineY * r));
        EXPECT_TRUE(kest::test::closeTo(pixel, kest::test::over(colours.border(), colours.background())))
            << pixel.name().toStdString();
        continue;
      }
      // Taken 2 pixels inside the item's left edge, to stay clear of the title's letters.
      const QColor fill = shot.image.pixelColor(int((item.left() + 2) * r), int(item.center().y() * r));
      EXPECT_TRUE(kest::test::closeTo(fill, kest::test::over(colours.muted(), colours.background())))
          << fill.name().toStdString();
      EXPECT_EQ(panel.left(), item.left());
      ASSERT_FALSE(rows.empty());
      // One text column; a row's ink starts at its label or at the mark
      // before it.
      ASSERT_EQ(labels.size(), rows.size());
      EXPECT_EQ(std::ranges::count(labels, labels.front()), std::ssize(labels)) << "labels in more than one column";
      const double label = labels.front() - rows.front().left();
      // Starts at the label and moves left to the earliest ink in the menu. With marks it ends at
      // their column; without them it stays close to the label.
      double marks = label;
      for (const QRect &row : rows)
        marks = std::min(marks, inkStart(shot.image, r, row));
      // Also catches a row in which no ink was found, because inkStart's -1 would pull the minimum
      // below zero.
      EXPECT_GT(marks, 0);
      for (const QRect &row : rows) {
        const double start = inkStart(shot.image, r, row);
        // Three pixels of slack allow for the gap between a text box and its first glyph. With the
        // label at 32 and marks at 10, starts of 33 and 11 pass while 20 fails.
        EXPECT_TRUE(std::abs(start - label) <= 3 || std::abs(start - marks) <= 3) << "row at y " << row.top();
      }
    }
  }
}

// Over a landing screen the strip and its line are the banner's black in
// either theme, so the bar and the banner read as one; once the landing
// goes the bar takes the user's theme again.
TEST(WindowsAppMenuBar, OverALandingScreenTheBarIsTheBannersBlack) {
  MenuScene scene;
  WindowsAppMenuBar *bar = nullptr;
  LandingScaffold *landing = nullptr;
  int stripY = -1, lineY = -1;
  const kest::test::Shots shots = kest::test::appScreenshots(
      "windows_app_menu_over_landing", QSize(720, 300),
      [&] {
        landing = new LandingScaffold(new QWidget);
        bar = new WindowsAppMenuBar(scene.args(), landing);
        return bar;
      },
      [&](kest::KestApp &) {
        stripY = bar->menubar()->mapTo(bar->window(), bar->menubar()->rect().center()).y();
        lineY = bar->bottomLine()->mapTo(bar->window(), QPoint(0, 0)).y();
      },
      {buildLightTheme(), buildDarkTheme()});
  ASSERT_FALSE(shots.shots.empty());
  const kest::Color banner(LandingScaffold::kBannerColor);
  for (const kest::test::Shot &shot : shots.shots) {
    SCOPED_TRACE(shot.path.toStdString());
    const double r = shot.devicePixelRatio;
    // The points lie at both ends of the strip and in the space after the titles, so no title text
    // is sampled.
    for (const int x : {2, 400, 710})
      for (const int y : {stripY, lineY})
        EXPECT_TRUE(kest::test::closeTo(shot.image.pixelColor(int(x * r), int(y * r)), banner)) << x << ", " << y;
  }

  // From here on the scene's own app and bar are used; the local `bar` belonged to the
  // screenshots. `landing` is reassigned to a new page for the same reason.
  scene.show();
  landing = new LandingScaffold(new QWidget);
  scene.app->setHome(landing);
  // The bar may notice a new landing page only after some events have run, so this waits. Hiding
  // the page is checked at once, with no wait.
  ASSERT_TRUE(test::waitUntil([&] { return scene.bar->overLanding(); }));
  landing->hide();
  EXPECT_FALSE(scene.bar->overLanding());
  const QImage image = kest::test::renderWindow(*scene.app, 1);
  // A point 600 pixels right of the menu strip's origin, past the titles. The window is rendered
  // at ratio 1, so widget coordinates index the image directly.
  const QPoint beside = scene.bar->menubar()->mapTo(scene.app, QPoint(0, 0)) + QPoint(600, 4);
  EXPECT_TRUE(kest::test::closeTo(image.pixelColor(beside), buildLightTheme()->colorScheme()->background()));
}

} // namespace
} // namespace tarnwick
