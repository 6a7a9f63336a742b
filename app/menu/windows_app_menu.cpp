/*
 * Puts a menu bar above a child widget and answers its keyboard shortcuts for the whole window.
 * Five functions made in the constructor turn the current state of the session, server process,
 * theme, log view and callbacks into menu entries, and redraw() runs them again when one of the
 * watched sources changes. A click on an entry and a key caught by the application-wide event
 * filter mostly end in the same action methods, which test their condition again before acting.
 * Colours take a separate path: refresh() sets them from the user's theme or the landing screen's
 * banner.
 */
#include "app/menu/windows_app_menu.h"

#include "app/agent/agent_controller.h"
#include "app/dev_server/brevix_process_controller.h"
#include "app/platform/host_channels/exit_request.h"
#include "app/session/project_session.h"
#include "app/theme/app_theme.h"
#include "app/theme/theme_controller.h"
#include "app/ui/server_log/log_view_controller.h"
#include "app/util/open_url.h"
#include "app/widgets/landing_scaffold.h"
#include "core/async/async.h"
#include "kest/src/components/menubar.h"
#include "kest/src/raw_components/separator.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/inherited.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace tarnwick {

namespace {

using kest::KestContextMenuItem;
using kest::KestMenuItemFactory;
using kest::KestMenuItems;

constexpr char32_t kCheckGlyph = 0xE06C;
constexpr char32_t kChevronGlyph = 0xE06F;

// Plain data for one entry, gathered from the current state; item() later turns it into a factory
// that makes the widgets.
struct ItemSpec {
  QString label;
  // Three states: no value for a plain command, false for a check entry that is off, true for one
  // that shows its mark. Even a false value makes menuOf() reserve the marks' place for the whole
  // menu.
  std::optional<bool> checked;
  // One choice of a group: announced as a radio.
  bool exclusive = false;
  bool enabled = true;
  KestMenuItems items;
  std::function<void()> onPressed;
  // Only the text shown at the entry's end. The key itself is matched in handleKey(), so a change
  // here needs one there too.
  std::optional<QString> shortcut;
  // Opens a submenu, so it shows the chevron also while it is disabled
  // and its submenu empty.
  bool submenu = false;
};

// Closes the menus of the bar that `entry` is in.
void closeMenusOf(QWidget *entry) {
  // Climbs the kit's logical parents and stops at the first menubar it meets; an entry outside any
  // bar closes nothing.
  for (QWidget *w = entry; w; w = kest::logicalParent(w))
    if (auto *bar = qobject_cast<kest::KestMenubar *>(w)) {
      bar->controller()->clear();
      return;
    }
}

// One entry of a menu, its label inset past the marks' place when
// `besideMarks` and it shows no mark itself.
KestMenuItemFactory item(ItemSpec spec, bool besideMarks) {
  // The spec is captured by value because the factory runs after the list it came from is gone,
  // and it may run more than once, making new widgets each time.
  return [spec, besideMarks] {
    QWidget *leading = spec.checked.value_or(false)
                           ? new kest::KestIcon({.icon = kest::IconData{kCheckGlyph}})
                           : nullptr;
    QWidget *trailing = nullptr;
    // A submenu's chevron wins over a shortcut: an entry with both shows the chevron alone.
    if (spec.submenu || !spec.items.empty())
      trailing = new kest::KestIcon({.icon = kest::IconData{kChevronGlyph}});
    else if (spec.shortcut)
      trailing = new kest::KestText({.text = *spec.shortcut});
    // An entry that shows its check fills the marks' place with it and needs no inset. In
    // Appearance with light mode on, "Light Mode" is primary with a check, while "Dark Mode" is
    // inset and the two labels line up.
    const auto variant = besideMarks && !spec.checked.value_or(false) ? kest::KestContextMenuItemVariant::inset
                                                                      : kest::KestContextMenuItemVariant::primary;
    auto *entry = new KestContextMenuItem({.variant = variant, .enabled = spec.enabled, .checked = spec.checked,
                                           .exclusive = spec.exclusive},
                                          new kest::KestText({.text = spec.label}), leading, trailing,
                                          spec.items);
    entry->setAccessibleName(spec.label);
    // The menu closes before the action runs, so the focus is back where
    // it was when a dialog the action opens takes it, and returns there.
    if (spec.onPressed)
      entry->setOnPressed([entry, action = spec.onPressed] {
        closeMenusOf(entry);
        action();
      });
    return entry;
  };
}

// A factory like item()'s, so that lines and entries can share one KestMenuItems list.
KestMenuItemFactory separator() {
  return [] { return new kest::KestSeparator({.margin = kest::EdgeInsets::symmetric(0, 4)}); };
}

// A menu's entries and separator lines (kSeparator).
using Specs = std::vector<std::optional<ItemSpec>>;
constexpr std::nullopt_t kSeparator = std::nullopt;

// In a menu with a check entry every label without a mark lines up with
// the labels after one, a plain command's too: one text column. A menu
// without check entries has no marks' place to line up with.
KestMenuItems menuOf(const Specs &specs) {
  // Looks at whether a check state exists, not at its value: a Help menu with automatic updates
  // off still has its plain commands inset.
  const bool marked =
      std::ranges::any_of(specs, [](const std::optional<ItemSpec> &s) { return s && s->checked.has_value(); });
  KestMenuItems out;
  for (const std::optional<ItemSpec> &spec : specs)
    out.push_back(spec ? item(*spec, marked) : separator());
  return out;
}

kest::KestMenubarItem *menu(const QString &label, KestMenuItems items, QWidget *bar) {
  // Made under the bar, so they find the theme from the start.
  auto *top = new kest::KestMenubarItem(new kest::KestText({.text = label}), std::move(items), bar);
  top->button()->setAccessibleName(label);
  return top;
}

// A getter that was not supplied counts as false, so whatever depends on it is shown disabled or
// unchecked.
bool readFlag(const std::function<bool()> &getter) { return getter && getter(); }

} // namespace

WindowsAppMenuBar::WindowsAppMenuBar(WindowsAppMenuBarArgs args, QWidget *child, QWidget *parent)
    : kest::KestWidget(parent), _args(std::move(args)), _child(child) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Bar and stretch sit in a widget of their own, so that redraw() can hide the whole row at once
  // in a compact window.
  _strip = new QWidget(this);
  auto *row = new QHBoxLayout(_strip);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  _bar = new kest::KestMenubar({}, {}, _strip);
  _bar->setAccessibleName(QStringLiteral("Menu bar"));
  row->addWidget(_bar);
  row->addStretch(1);
  column->addWidget(_strip);
  _line = new kest::KestSeparator({.thickness = 1}, this);
  column->addWidget(_line);
  // A missing child is replaced by an empty widget, so the code below has one to place.
  if (!_child)
    _child = new QWidget;
  _child->setParent(this);
  // The child alone has a stretch factor, so it takes the height that the strip and the line
  // leave, and all of it when they are hidden.
  column->addWidget(_child, 1);

  const auto file = [this] {
    const bool openable = canOpen();
    // Each recent project is labelled by the last part of its path, while its action keeps a copy
    // of the full path. With no session or no recents the list stays empty, which disables "Open
    // Recent".
    Specs recents;
    if (_args.session) {
      for (const QString &path : _args.session->recents())
        recents.push_back(ItemSpec{.label = _args.platform.path().basename(path), .onPressed = [this, path] {
                                     detach(_args.session->openPath(path), QStringLiteral("open recent project"));
                                   }});
    }
    // The label and the shortcut text change together. Ctrl+Q is matched in handleKey() on Linux;
    // Alt+F4 is not matched there, since that method turns away keys with Alt held.
    const bool onLinux = (_args.platform.os() == HostOs::linux);
    return menuOf({
        ItemSpec{.label = QStringLiteral("New Project"),
                 .enabled = openable,
                 .onPressed = [this] { detach(newProject(), QStringLiteral("new project")); },
                 .shortcut = QStringLiteral("Ctrl+N")},
        ItemSpec{.label = QStringLiteral("Open..."),
                 .enabled = openable,
                 .onPressed = [this] { open(); },
                 .shortcut = QStringLiteral("Ctrl+O")},
        ItemSpec{
            .label = QStringLiteral("Open Recent"),
            .enabled = openable && !recents.empty(),
            .items = menuOf(recents),
            .submenu = true},
        kSeparator,
        ItemSpec{.label = QStringLiteral("Close"),
                 .enabled = hasProject(),
                 .onPressed = [this] { detach(closeProject(), QStringLiteral("close project")); },
                 .shortcut = QStringLiteral("Ctrl+W")},
        kSeparator,
        ItemSpec{.label = QStringLiteral("Settings..."),
                 .enabled = openable,
                 .onPressed = [this] { settings(); },
                 .shortcut = QStringLiteral("Ctrl+,")},
        kSeparator,
        ItemSpec{.label = onLinux ? QStringLiteral("Quit") : QStringLiteral("Exit"),
                 .onPressed = [this] { exit(); },
                 .shortcut = onLinux ? QStringLiteral("Ctrl+Q") : QStringLiteral("Alt+F4")},
    });
  };
  const auto view = [this] {
    // Without a theme controller the system choice is shown as checked, and choosing another does
    // nothing.
    const kest::ThemeMode mode = _args.theme ? _args.theme->mode() : kest::ThemeMode::system;
    // Makes the action for one mode. The controller is looked up when the entry is pressed, not
    // when the menu is built.
    const auto choose = [this](kest::ThemeMode next) {
      return [this, next] {
        if (_args.theme)
          detach(_args.theme->setMode(next), QStringLiteral("set appearance"));
      };
    };
    return menuOf({ItemSpec{.label = QStringLiteral("Appearance"),
                            .items = menuOf({ItemSpec{.label = QStringLiteral("Use System Appearance"),
                                                      .checked = mode == kest::ThemeMode::system,
                                                      .exclusive = true,
                                                      .onPressed = choose(kest::ThemeMode::system)},
                                             kSeparator,
                                             ItemSpec{.label = QStringLiteral("Light Mode"),
                                                      .checked = mode == kest::ThemeMode::light,
                                                      .exclusive = true,
                                                      .onPressed = choose(kest::ThemeMode::light)},
                                             ItemSpec{.label = QStringLiteral("Dark Mode"),
                                                      .checked = mode == kest::ThemeMode::dark,
                                                      .exclusive = true,
                                                      .onPressed = choose(kest::ThemeMode::dark)}})}});
  };
  const auto server = [this] {
    // The enabled flags come from the same can... methods that the actions ask again, so the menu
    // and the shortcuts follow one rule.
    return menuOf({
        ItemSpec{.label = QStringLiteral("Hot Restart"),
                 .enabled = canHotRestart(),
                 .onPressed = [this] { hotRestart(); },
                 .shortcut = QStringLiteral("Ctrl+R")},
        ItemSpec{.label = QStringLiteral("Full Restart"),
                 .enabled = canFullRestart(),
                 .onPressed = [this] { fullRestart(); },
                 .shortcut = QStringLiteral("Ctrl+Shift+R")},
        kSeparator,
        ItemSpec{.label = QStringLiteral("Create and Apply Migrations"),
                 .enabled = canMigrate(),
                 .onPressed = [this] { migrate(); },
                 .shortcut = QStringLiteral("Ctrl+M")},
        ItemSpec{.label = QStringLiteral("Create Repair Migration"),
                 .enabled = canMigrate(),
                 .onPressed =
                     [this] {
                       // Tested again on the press, because the server may have changed state
                       // since the entry was made.
                       if (canMigrate() && _args.onCreateRepairMigration)
                         _args.onCreateRepairMigration();
                     }},
    });
  };
  const auto logs = [this] {
    LogViewController *view = _args.logView;
    const bool enabled = hasProject() && view;
    // Points into the log view's current tab, so it is used while building the list and not
    // captured by the actions. Null with a view present means that no app log is shown, which puts
    // the check on "Server".
    const auto *shownApp = view ? std::get_if<AppLogSource>(&view->tab().source) : nullptr;
    Specs entries{
        ItemSpec{.label = view && view->visible() ? QStringLiteral("Hide Logs") : QStringLiteral("Show Logs"),
                 .enabled = enabled,
                 .onPressed = [this] { toggleLogs(); },
                 .shortcut = QStringLiteral("Ctrl+L")},
        kSeparator,
        ItemSpec{.label = QStringLiteral("Server"),
                 .checked = view && !shownApp,
                 .enabled = enabled,
                 .onPressed =
                     [this] {
                       if (hasProject() && _args.logView)
                         _args.logView->show(ServerLogSource{});
                     }},
    };
    if (_args.process && _args.process->log())
      for (const FlutterAppLog &app : _args.process->log()->apps()) {
        // The action outlives this loop, so it keeps a copy of the id instead of a reference to
        // the app.
        const QString id = app.config.id;
        entries.push_back(ItemSpec{.label = app.config.name,
                                   .checked = shownApp && shownApp->appId == id,
                                   .enabled = enabled,
                                   .onPressed = [this, id] {
                                     if (hasProject() && _args.logView)
                                       _args.logView->show(AppLogSource{id});
                                   }});
      }
    entries.push_back(kSeparator);
    // One entry per filter value, in the order enumValues() gives them, with the check on the
    // view's current level.
    Specs levels;
    for (const LogLevelFilter level : enumValues<LogLevelFilter>())
      levels.push_back(ItemSpec{.label = label(level),
                                .checked = view && view->level() == level,
                                .enabled = enabled,
                                .onPressed = [this, level] {
                                  if (_args.logView)
                                    _args.logView->setLevel(level);
                                }});
    entries.push_back(ItemSpec{.label = QStringLiteral("Log Level"), .enabled = enabled, .items = menuOf(levels), .submenu = true});
    return menuOf(entries);
  };
  const auto help = [this] {
    const bool checkable = readFlag(_args.canCheckForUpdates);
    // A reason is put into the label: "offline" would read "Check for Updates (offline)". Without
    // one the label ends in an ellipsis.
    const std::optional<QString> reason =
        _args.updatesUnavailableReason ? _args.updatesUnavailableReason() : std::nullopt;
    Specs entries{
        ItemSpec{.label = QStringLiteral("Open Prompt Generator"),
                 .onPressed =
                     [this] {
                       // A supplied openUrl replaces the normal way of opening links; openLink()
                       // is the fallback.
                       if (_args.openUrl)
                         _args.openUrl(kPromptGeneratorUrl());
                       else
                         detach(openLink(kPromptGeneratorUrl(), _args.platform),
                                QStringLiteral("open prompt generator"));
                     }},
        kSeparator,
        ItemSpec{.label = reason ? QStringLiteral("Check for Updates (") + *reason + QLatin1Char(')')
                                 : QStringLiteral("Check for Updates..."),
                 .enabled = checkable,
                 .onPressed = _args.onCheckForUpdates},
        ItemSpec{.label = QStringLiteral("Check for Updates Automatically"),
                 .checked = readFlag(_args.automaticallyChecks),
                 .enabled = checkable,
                 .onPressed =
                     [this] {
                       // Reads the setting at the press and passes on its opposite, so the result
                       // does not depend on when the menu was drawn.
                       if (_args.onAutomaticallyChecksChanged)
                         _args.onAutomaticallyChecksChanged(!readFlag(_args.automaticallyChecks));
                     }},
        kSeparator,
    };
    if (!(_args.platform.os() == HostOs::linux)) {
      entries.push_back(ItemSpec{.label = QStringLiteral("Uninstall Tarnwick..."), .onPressed = _args.onUninstall});
      entries.push_back(kSeparator);
    } else {
      // On Linux the uninstall entry gives way to adding or removing the desktop entry. Without a
      // getter the status is unavailable, and neither of the two is offered.
      const DesktopIntegrationStatus status =
          _args.desktopIntegrationStatus ? _args.desktopIntegrationStatus() : DesktopIntegrationStatus::unavailable;
      if (status == DesktopIntegrationStatus::notAdded) {
        entries.push_back(
            ItemSpec{.label = QStringLiteral("Add to Applications..."), .onPressed = _args.onAddToApplications});
        // The line is added together with its entry, so a status that offers nothing does not
        // leave two lines in a row.
        entries.push_back(kSeparator);
      } else if (status == DesktopIntegrationStatus::addedByTarnwick) {
        entries.push_back(ItemSpec{.label = QStringLiteral("Remove from Applications..."),
                                   .onPressed = _args.onRemoveFromApplications});
        entries.push_back(kSeparator);
      }
    }
    entries.push_back(ItemSpec{.label = QStringLiteral("About Tarnwick"), .onPressed = _args.onAbout});
    return menuOf(entries);
  };
  // The menus' entries are made when a panel opens, so each factory list is
  // a function of the current state; a redraw hands the open panels theirs
  // again.
  _menus = {file, view, server, logs, help};
  // The bar's items must stand in the same order as _menus, because redraw() pairs the two lists
  // by index. A new menu has to be added at the same place in both.
  _bar->setItems({menu(QStringLiteral("File"), file(), _bar), menu(QStringLiteral("View"), view(), _bar),
                  menu(QStringLiteral("Server"), server(), _bar), menu(QStringLiteral("Logs"), logs(), _bar),
                  menu(QStringLiteral("Help"), help(), _bar)});

  listen();
  // Installed on the application object, so the filter gets events for all objects; eventFilter()
  // picks out this window's key presses.
  qApp->installEventFilter(this);
  redraw();
  // The constructor's own redraw is not counted, so the counter starts at zero for the changes
  // that follow.
  _redraws = 0;
}

// The filter comes off before the members are destroyed, so no event reaches a half-destroyed bar.
WindowsAppMenuBar::~WindowsAppMenuBar() { qApp->removeEventFilter(this); }

QWidget *WindowsAppMenuBar::bottomLine() const { return _line; }

// Every connection has this bar as its receiver, so Qt ends them when the bar is destroyed.
// Sources that are null are passed over.
void WindowsAppMenuBar::listen() {
  const auto redrawLater = [this] { redraw(); };
  if (_args.session)
    connect(_args.session, &ProjectSession::changed, this, redrawLater);
  if (_args.process) {
    connect(_args.process, &BrevixProcessController::changed, this, redrawLater);
    // Log changes go through onLogChanged(), which redraws only when the list of apps differs,
    // instead of rebuilding all menus for each change.
    if (RunnerLog *log = _args.process->log())
      connect(log, &RunnerLog::changed, this, [this] { onLogChanged(); });
  }
  if (_args.theme)
    connect(_args.theme, &ThemeController::changed, this, redrawLater);
  if (_args.logView)
    connect(_args.logView, &LogViewController::changed, this, redrawLater);
  // These sources are known only as QObject, so the signal is looked up by name and connected in
  // the string form. An object without a changed() signal is skipped, and redraw() must stay a
  // slot for this to connect.
  for (QObject *source : _args.listenables)
    if (source && source->metaObject()->indexOfSignal("changed()") >= 0)
      connect(source, SIGNAL(changed()), this, SLOT(redraw()));
  connect(LandingScaffold::watch(), &LandingScaffoldWatch::changed, this, [this] { followLanding(); });
  // Sets the starting point for onLogChanged(), so a first log change that leaves the apps alone
  // causes no redraw.
  _lastSignature = signature();
}

void WindowsAppMenuBar::followLanding() {
  // Only a landing screen inside this bar's own child tree counts; one shown in another window
  // leaves the colours alone.
  const bool over = std::ranges::any_of(LandingScaffold::shownScaffolds(),
                                        [this](const LandingScaffold *s) { return isAncestorOf(s); });
  if (over == _overLanding)
    return;
  _overLanding = over;
  // Only colours depend on the landing screen, so the menus' entries are not rebuilt.
  refresh();
}

void WindowsAppMenuBar::onLogChanged() {
  QString next = signature();
  if (next == _lastSignature)
    return;
  _lastSignature = std::move(next);
  redraw();
}

// Sums up what the Logs menu shows of the apps. Apps a/Web and b/Shop give "a", NUL, "Web",
// U+0001, "b", NUL, "Shop", so adding, renaming or reordering an app changes the text. The
// separators keep id "ab" with name "c" apart from "a" with "bc".
QString WindowsAppMenuBar::signature() const {
  QStringList pieces;
  if (_args.process && _args.process->log())
    for (const FlutterAppLog &app : _args.process->log()->apps())
      pieces << app.config.id + QChar(0) + app.config.name;
  return pieces.join(QChar(1));
}

void WindowsAppMenuBar::redraw() {
  ++_redraws;
  // A compact window hides the strip and the line but not the shortcuts: the event filter does not
  // look at whether the bar is shown.
  const bool compact = readFlag(_args.isCompactWindow);
  _strip->setVisible(!compact);
  _line->setVisible(!compact);
  const auto &items = _bar->items();
  // Runs each menu's function again and hands its item the new entries. The loop stops at the
  // shorter list and skips an empty item.
  for (std::size_t i = 0; i < items.size() && i < _menus.size(); ++i)
    if (items[i])
      items[i]->setItems(_menus[i]());
}

void WindowsAppMenuBar::refresh() {
  // Over a landing screen the bar is drawn like its black banner, so the two
  // read as one; elsewhere it follows the user's theme.
  const kest::KestThemeData::Ptr theme = _overLanding ? landingTheme() : kest::KestTheme::maybeOf(this);
  // Without a theme the bar's colours are left as they are, but the base class still refreshes
  // below.
  if (theme) {
    // A menu drops down under its item. The kit's anchor reaches 4 to the
    // start, to the outer edge of a bordered bar; this one has no border
    // and starts at the window's edge, where that would put the File menu.
    const kest::KestAnchor underItem(kest::alignment::bottomStart, kest::alignment::topStart, kest::Offset{0, 8});
    kest::KestThemeData::Ptr barTheme =
        theme->copyWith({.menubarTheme = theme->menubarTheme()->copyWith({.anchor = underItem})});
    // The bar's own theme is made once and afterwards only given new data, so repeated refreshes
    // do not stack up theme objects.
    if (_barTheme)
      _barTheme->setData(std::move(barTheme));
    else
      _barTheme = new kest::KestTheme(_bar, std::move(barTheme));
    const kest::Color fill = _overLanding ? kest::Color(LandingScaffold::kBannerColor) : theme->colorScheme()->background();
    _bar->setProps({.radius = kest::BorderRadius::zero(),
                    .padding = kest::EdgeInsets::symmetric(4, 2),
                    .backgroundColor = fill,
                    .border = kest::KestBorder::none()});
    // Over a landing screen the line takes the fill colour too and so cannot be told from the
    // strip; elsewhere it has the theme's border colour.
    _line->setProps({.thickness = 1, .color = _overLanding ? fill : theme->colorScheme()->border()});
    _stripFill = kest::toQColor(fill);
    update();
  }
  kest::KestWidget::refresh();
}

// Paints the strip's background from this widget, behind the strip. The colour is invalid until
// refresh() has found a theme, and until then nothing is painted.
void WindowsAppMenuBar::paintEvent(QPaintEvent *) {
  if (!_strip->isVisible() || !_stripFill.isValid())
    return;
  QPainter painter(this);
  painter.fillRect(_strip->geometry(), _stripFill);
}

bool WindowsAppMenuBar::eventFilter(QObject *watched, QEvent *event) {
  // The window sees a key before any widget in it, the browser and text
  // fields included, so a shortcut is eaten there.
  if (event->type() != QEvent::KeyPress)
    return false;
  // Accepts only the native window that holds this bar, so keys pressed in another window, a
  // separate dialog for one, pass through. Before the native window exists the handle is null and
  // nothing matches.
  auto *target = qobject_cast<QWindow *>(watched);
  if (!target || !window() || target != window()->windowHandle())
    return false;
  return handleKey(*static_cast<QKeyEvent *>(event));
}

// Returns true when the key was used, which makes the event filter stop its delivery; false lets
// it travel on to the focused widget.
bool WindowsAppMenuBar::handleKey(const QKeyEvent &event) {
  // Repeats of a held key are not taken, so holding Ctrl+R restarts once.
  if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
    return false;
  const Qt::KeyboardModifiers mods = event.modifiers();
  // Ctrl must be held without Alt or Meta. Windows reports AltGr as Ctrl+Alt, so characters typed
  // with AltGr still reach text fields.
  if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
    return false;
  const bool shift = mods & Qt::ShiftModifier;
  const int key = event.key();
  std::function<void()> action;
  // R is the one key for which Shift picks another action: Ctrl+R is a hot restart, Ctrl+Shift+R a
  // full one. For the other keys Shift means no match.
  if (key == Qt::Key_R)
    action = shift ? std::function<void()>([this] { fullRestart(); }) : [this] { hotRestart(); };
  else if (!shift) {
    switch (key) {
    case Qt::Key_N:
      action = [this] { detach(newProject(), QStringLiteral("new project")); };
      break;
    case Qt::Key_O:
      action = [this] { open(); };
      break;
    case Qt::Key_W:
      action = [this] { detach(closeProject(), QStringLiteral("close project")); };
      break;
    case Qt::Key_Comma:
      action = [this] { settings(); };
      break;
    case Qt::Key_M:
      action = [this] { migrate(); };
      break;
    case Qt::Key_L:
      action = [this] { toggleLogs(); };
      break;
    // Off Linux no action is set, so Ctrl+Q goes on to the focused widget.
    case Qt::Key_Q:
      if ((_args.platform.os() == HostOs::linux))
        action = [this] { exit(); };
      break;
    default:
      break;
    }
  }
  if (!action)
    return false;
  // The key is eaten here, before the bar would close an open menu for it:
  // the menu goes first, handing the focus back, then the shortcut acts.
  _bar->controller()->clear();
  // The action tests its own condition and may do nothing, yet the key counts as used: Ctrl+M
  // without a running server does not reach the page or text field.
  action();
  return true;
}

bool WindowsAppMenuBar::hasProject() const { return _args.session && _args.session->projectPath().has_value(); }
bool WindowsAppMenuBar::canOpen() const { return readFlag(_args.canOpenProjects); }
// Without a process this is false, so "idle" also implies that there is one.
bool WindowsAppMenuBar::idle() const { return _args.process && !_args.process->runningAction(); }

// Needs a connected client and the running stage exactly; a degraded server can be migrated but
// not hot restarted.
bool WindowsAppMenuBar::canHotRestart() const {
  return _args.process && _args.process->client() && _args.process->stage() == RunnerStage::running &&
         !_args.process->stopping() && idle();
}

bool WindowsAppMenuBar::canMigrate() const {
  if (!_args.process || !_args.process->client() || _args.process->stopping() || !idle())
    return false;
  // The stage may have no value; it then equals neither of the two and the answer is no.
  const std::optional<RunnerStage> stage = _args.process->stage();
  return stage == RunnerStage::running || stage == RunnerStage::degraded;
}

bool WindowsAppMenuBar::canFullRestart() const { return _args.process && _args.process->canRestart(); }

// Closes the open project first, if there is one, and then hands over to the callback. Each wait
// can outlast the bar, so `self` is checked after it before any member is touched.
QCoro::Task<void> WindowsAppMenuBar::newProject() {
  if (!canOpen())
    co_return;
  QPointer<WindowsAppMenuBar> self(this);
  if (hasProject()) {
    QCoro::Task<void> closing = closeProject();
    co_await std::move(closing);
    if (!self)
      co_return;
    // One frame, so the closed project's screen is gone first.
    OneShot<void> frame;
    kest::afterFrame(this, [frame] { frame.settle(); });
    co_await frame;
    if (!self)
      co_return;
  }
  if (_args.onNewProject)
    _args.onNewProject();
}

// Serves both the menu entry and Ctrl+O. The picker runs as a detached task, so this returns
// before the user has chosen.
void WindowsAppMenuBar::open() {
  if (canOpen() && _args.session)
    detach(_args.session->openProjectPicker(), QStringLiteral("open project"));
}

QCoro::Task<void> WindowsAppMenuBar::closeProject() {
  if (!hasProject())
    co_return;
  QPointer<WindowsAppMenuBar> self(this);
  // The server is stopped, and waited for, before the session lets go of the project. When there
  // is nothing to stop, the project closes at once.
  if (_args.process && _args.process->canStop()) {
    QCoro::Task<void> stopping = _args.process->stop();
    co_await std::move(stopping);
    // The bar may have been destroyed while the server was stopping; its members must not be read
    // then.
    if (!self)
      co_return;
  }
  if (_args.session)
    _args.session->closeProject();
}

void WindowsAppMenuBar::settings() {
  if (canOpen() && _args.agent)
    _args.agent->openSettings();
}

// Has no condition: leaving is possible with or without a project or a server.
void WindowsAppMenuBar::exit() {
  detach(exitRequestBroker().requestExit(), QStringLiteral("exit request"));
}

// The shortcut arrives here without passing the entry's enabled flag, so the test is needed. It
// also makes sure that the process pointer is not null.
void WindowsAppMenuBar::hotRestart() {
  if (canHotRestart())
    detach(_args.process->hotRestart(), QStringLiteral("hot restart"));
}

void WindowsAppMenuBar::fullRestart() {
  if (canFullRestart())
    detach(_args.process->restart(), QStringLiteral("full restart"));
}

// Creating the migrations is left to the callback; without one, both the entry and Ctrl+M do
// nothing.
void WindowsAppMenuBar::migrate() {
  if (canMigrate() && _args.onCreateAndApplyMigrations)
    _args.onCreateAndApplyMigrations();
}

// Needs an open project, the same rule that enables the entry in the Logs menu.
void WindowsAppMenuBar::toggleLogs() {
  if (hasProject() && _args.logView)
    _args.logView->toggleVisible();
}

} // namespace tarnwick

#include "moc_windows_app_menu.cpp"
