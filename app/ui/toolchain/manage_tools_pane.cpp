/*
 * Shows which development tools are present, missing or outdated, with banners for errors, a
 * running install and updates the user must make by hand. The controller holds the state: its
 * changed signal leads to sync(), which reads all of it again and fills, shows or hides the pane's
 * widgets. refresh() restyles the texts and calls sync() when the theme is another one, since the
 * table's badges are made with their colours. The constructor also schedules open(), which probes
 * the tools and then may start the preflight.
 */
#include "app/ui/toolchain/manage_tools_pane.h"

#include "app/theme/app_theme.h"
#include "app/ui/toolchain/toolchain_notices.h"
#include "app/ui/toolchain/toolchain_parts_p.h"
#include "app/ui/toolchain/toolchain_setup_dialog.h"
#include "app/ui/toolchain/version_badge.h"
#include "app/widgets/command_block.h"
#include "app/widgets/determinate_progress.h"
#include "app/widgets/error_banner.h"
#include "app/widgets/settings_table.h"
#include "core/async/async.h"
#include "kest/src/components/badge.h"
#include "kest/src/components/button.h"
#include "kest/src/components/card.h"
#include "kest/src/components/component_looks.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/clock.h"
#include "kest/src/utils/text.h"

#include <algorithm>

namespace tarnwick {
using namespace kest;

// Names the tool when it is the single one and gives the count otherwise. The list should not be
// empty, which would read as "0 tools"; sync() checks that before calling.
QString missingMessage(const std::vector<ToolStatus> &missing) {
  if (missing.size() == 1)
    return missing.front().spec.displayName +
           QStringLiteral(" is missing. Some features will not work until it is installed.");
  return QString::number(missing.size()) +
         QStringLiteral(" tools are missing. Some features will not work until they are installed.");
}

// ---- the install banner

InstallBanner::InstallBanner(const InstallProgress &progress, std::function<void()> onCancel, QWidget *parent)
    : KestSingleChildHost(nullptr, parent) {
  _cancel = textButton(QStringLiteral("Cancel"), KestButtonVariant::ghost, this);
  _cancel->setOnPressed(std::move(onCancel));
  _bar = new DeterminateProgress({.reserveCaptionLine = true}, this);
  // Across the card, which keeps its content at the start.
  _bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _barBox = new KestSingleChildHost(_bar, this);
  _barBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _card = new KestCard({}, _barBox, _cancel, this);
  setChild(_card);
  // Both calls reach into the card, the bar and the button, so they follow once all three exist.
  setProgress(progress);
  refresh();
}

void InstallBanner::setProgress(const InstallProgress &progress) {
  _card->setTitle(progress.statusLabel());
  // The props are copied, changed and set back, so the caption line reserved in the constructor
  // stays reserved.
  DeterminateProgressProps bar = _bar->props();
  bar.value = progress.fraction();
  bar.caption = installCaption(progress);
  _bar->setProps(std::move(bar));
  // Once the install is done there is nothing left to cancel, so the button is disabled.
  _cancel->setEnabledProp(!progress.isDone());
}

void InstallBanner::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this)) {
    _card->setBackgroundColor(theme->colorScheme()->muted());
    _card->setTitleStyle(theme->textTheme()->large());
    // The kit's track is the muted colour, which the card is: the bar's own
    // colour, faint, shows on it.
    _bar->setTrackColor(
        resolveProgress(std::nullopt, *theme->progressTheme(), *theme->colorScheme()).indicator.washed(0.3));
    // "Cancel" sits inside its ghost button by the button's own insets: the
    // button reaches that far into the card's right padding and the bar
    // stops as far short of the content's edge, so the label ends where the
    // bar does, and the title starts where it starts.
    double inset = 0;
    // Half the difference between the button and its label is the inset on one side: a button 80
    // wide around a label of 50 gives 15. Without a label it stays 0.
    if (const auto *label = _cancel->findChild<KestText *>())
      inset = std::max(0, _cancel->sizeHint().width() - label->sizeHint().width()) / 2.0;
    constexpr double kPadding = 16;
    // With an inset of 15 the card keeps 1 on the right and the bar box adds 15, so the bar still
    // ends 16 from the card's edge. An inset above 16 would make the padding negative, hence the
    // floor at 0.
    _card->setPadding(EdgeInsets::fromLTRB(kPadding, kPadding, std::max(0.0, kPadding - inset), kPadding));
    _barBox->setChildPadding(QMarginsF(0, 0, inset, 0));
  }
  KestSingleChildHost::refresh();
}

// ---- the pane

ManageToolsPane::ManageToolsPane(ToolchainController *controller, QWidget *parent)
    : KestScrollView(Axis::vertical, nullptr, parent), _controller(controller) {
  _column = fullWidthColumn(this);
  // Answers the widget as a plain QWidget, so callers that keep it under its own type cast it back
  // to the type they have just made. The order of the calls is the order down the pane.
  const auto add = [this](QWidget *widget) {
    _column->flexLayout()->addWidget(widget);
    return widget;
  };
  // Each muted text is also remembered, because its style depends on the theme and is set in
  // refresh().
  const auto muted = [this](const QString &text) {
    auto *label = new KestText({.text = text});
    _mutedTexts.push_back(label);
    return label;
  };
  add(muted(QStringLiteral("Tarnwick uses these tools to create and run Brevix projects.")));
  add(gap(12));
  _banner = static_cast<ErrorBanner *>(add(new ErrorBanner({}, this)));
  // The gap is kept as a member so that sync() can hide it along with the banner; otherwise an
  // empty strip would stay. The gap above the long-paths text is kept for the same reason.
  _bannerGap = add(gap(12));
  _installSlot = add(fullWidthColumn(this));
  _table = static_cast<SettingsTable *>(add(new SettingsTable({}, this)));
  _longPathsGap = add(gap(12));
  _longPaths = static_cast<KestText *>(add(muted(longPathsOffText())));
  _manual = static_cast<KestFlex *>(add(fullWidthColumn(this)));

  // The section for the shell lines has its own column, so one setVisible() in sync() hides its
  // title, text, gaps and lines together.
  auto *path = fullWidthColumn(this);
  _pathTitle = new KestText({.text = QStringLiteral("Add to your shell configuration")});
  path->flexLayout()->addWidget(gap(12));
  path->flexLayout()->addWidget(_pathTitle);
  path->flexLayout()->addWidget(gap(4));
  path->flexLayout()->addWidget(
      muted(QStringLiteral("Tarnwick cannot edit this shell's configuration. Add these lines yourself so your "
                           "terminal and external AI agents can find the tools:")));
  path->flexLayout()->addWidget(gap(8));
  _pathLines = new CommandBlock(QString(), this);
  path->flexLayout()->addWidget(_pathLines);
  _pathSection = add(path);
  setChild(_column);

  connect(controller, &ToolchainController::changed, this, [this] { sync(); });
  // Fills the pane before the first signal arrives. If no theme is found yet the table stays
  // empty, and refresh() makes up for it later.
  sync();
  afterFrame(this, [this] { detach(open(), QStringLiteral("ManageToolsPane")); });
}

// Compares the theme with the one the rows were built for, so an ordinary refresh does not rebuild
// them. sync() notes the theme in _rowsTheme, also when there is none, so the first refresh that
// finds a theme builds the rows.
void ManageToolsPane::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this)) {
    for (KestText *text : _mutedTexts)
      text->setStyle(mutedStyle(*theme));
    _pathTitle->setStyle(semibold(theme->textTheme()->small()));
    // The badges take their colours from the theme they are made in.
    if (theme != _rowsTheme)
      sync();
  }
  KestScrollView::refresh();
}

QCoro::Task<> ManageToolsPane::open() {
  // The pane and the controller can both be destroyed while the probe is awaited. These guarded
  // pointers live in the coroutine and are tested again after it, before either object is touched.
  QPointer<ManageToolsPane> self(this);
  QPointer<ToolchainController> controller = _controller;
  if (!controller)
    co_return;
  QCoro::Task<> probe = controller->refreshDeep();
  co_await probe;
  // With nothing installable there is nothing to prepare, and the preflight is skipped.
  if (!self || !controller || controller->toolchain().inventory().installable().empty())
    co_return;
  // The preflight runs on by itself: open() ends without waiting for it.
  detach(controller->preflight(), QStringLiteral("ManageToolsPane preflight"));
}

// Builds one table row: the tool's name, a version badge and a state badge. Both badges are made
// anew on each call with the given parent, and the state badge takes its colours from the theme
// passed in.
SettingsTableRow ManageToolsPane::rowFor(const ToolStatus &status, const ToolchainController &controller,
                                         const KestThemeData &theme, QWidget *parent) {
  const std::optional<ToolCandidate> satisfied = status.resolved();
  const std::optional<PlannedTool> planned = controller.plan()[status.spec.id];
  const std::optional<ToolVersion> plannedVersion = planned ? planned->version : std::nullopt;
  const std::optional<ToolCandidate> rejected = status.bestRejected();
  const std::optional<ToolVersion> rejectedVersion = rejected ? rejected->version : std::nullopt;

  SettingsTableRow row{status.spec.displayName};
  // The version in use comes first, then the planned one, then that of the best rejected
  // candidate. If none of them is known, the row has no version badge.
  std::optional<ToolVersion> shown = satisfied ? satisfied->version : std::nullopt;
  if (!shown)
    shown = plannedVersion;
  if (!shown)
    shown = rejectedVersion;
  // The second version is given when the tool is not satisfied and the plan names a version. With
  // 3.1 rejected and 3.4 planned the badge gets 3.4 and 3.1; with no plan it gets 3.1 alone.
  if (shown)
    row.badge = versionBadge(*shown, !satisfied && plannedVersion ? rejectedVersion : std::nullopt, parent);

  if (satisfied) {
    row.trailing = appSuccessBadge(theme, new KestText({.text = label(satisfied->source)}), parent);
  } else {
    // The system packages read "Missing" whatever their action is. For the other tools, a manual
    // or update action reads "Update needed" instead.
    const bool update = status.spec.id != ToolId::systemPackages &&
                        (status.action == ToolAction::manual || status.action == ToolAction::update);
    row.trailing = appWarningBadge(
        theme, new KestText({.text = update ? QStringLiteral("Update needed") : QStringLiteral("Missing")}), parent);
  }
  return row;
}

// Brings the whole pane in line with the controller. It may run at any time and any number of
// times: lasting widgets are updated in place, while the table's rows are built afresh.
void ManageToolsPane::sync() {
  if (!_controller)
    return;
  ++_syncs;
  const ToolchainController &controller = *_controller;
  const ToolchainInventory inventory = controller.toolchain().inventory();
  const KestThemeData::Ptr theme = KestTheme::maybeOf(this, false);

  const std::vector<ToolStatus> missing = inventory.missingRequired();
  const std::vector<ToolStatus> manual = inventory.needsManualUpdate();
  // An install error goes before the message about missing tools. That message also gives way
  // while an install runs or while some tool needs a manual update, as those have banners of their
  // own.
  std::optional<ErrorBannerProps> banner;
  if (controller.installError())
    banner = ErrorBannerProps{*controller.installError(), controller.installErrorLog(), controller.installErrorOutput()};
  else if (!missing.empty() && manual.empty() && !controller.isInstalling())
    banner = ErrorBannerProps{missingMessage(missing)};
  if (banner)
    _banner->setProps(*banner);
  _banner->setVisible(banner.has_value());
  _bannerGap->setVisible(banner.has_value());

  // Progress alone is not enough: the install must also be running, so the banner goes when it
  // ends even if the controller still holds the last progress.
  const bool installBanner = controller.progress() && controller.isInstalling();
  if (installBanner && !_installBanner) {
    auto *slot = static_cast<KestFlex *>(_installSlot);
    _installBanner = new InstallBanner(*controller.progress(), [this] {
      if (_controller)
        _controller->cancelInstall();
    }, this);
    slot->flexLayout()->addWidget(_installBanner);
    // The gap goes into the slot with the banner, so emptying the slot removes both.
    slot->flexLayout()->addWidget(gap(12));
  } else if (!installBanner && _installBanner) {
    auto *slot = static_cast<KestFlex *>(_installSlot);
    // takeAt() hands the item over without deleting it or its widget, so both are deleted here,
    // the widget first because it is reached through the item.
    while (QLayoutItem *item = slot->flexLayout()->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    // Cleared so that the next install makes a new banner and the update below skips the deleted
    // one.
    _installBanner = nullptr;
  }
  // A banner exists here exactly when installBanner is true, so progress() has a value to read.
  if (_installBanner)
    _installBanner->setProgress(*controller.progress());
  _installSlot->setVisible(installBanner);

  std::vector<SettingsTableRow> rows;
  _rowsTheme = theme;
  // The rows follow the order of the ToolId values, and a tool the inventory has no status for
  // gets no row.
  if (theme)
    for (const ToolId id : enumValues<ToolId>())
      if (const ToolStatus *status = inventory.statuses.find(id))
        rows.push_back(rowFor(*status, controller, *theme, this));
  _table->setRows(std::move(rows));

  _longPathsGap->setVisible(inventory.longPathsOff);
  _longPaths->setVisible(inventory.longPathsOff);
  syncManual(manual);

  const QStringList lines = controller.manualPathLines();
  // With no lines the block keeps its old text, which does not show because the section is hidden.
  if (!lines.isEmpty())
    _pathLines->setCommand(lines.join(QLatin1Char('\n')));
  _pathSection->setVisible(!lines.isEmpty());
}

void ManageToolsPane::syncManual(const std::vector<ToolStatus> &tools) {
  // What went goes; what stays is updated in place; what came is put at
  // its place in the inventory's order.
  std::erase_if(_manualEntries, [&](const std::pair<ToolId, ManualEntry> &entry) {
    // The predicate also deletes, which works because erase_if calls it once for each entry.
    // Deleting the box is the one clean-up needed, since the banner, gap and command sit in its
    // layout.
    const bool stays = std::any_of(tools.begin(), tools.end(),
                                   [&](const ToolStatus &s) { return s.spec.id == entry.first; });
    if (!stays)
      delete entry.second.box;
    return !stays;
  });
  // When a step begins, the entries before index match the tools before index, provided the tools
  // that stay keep their order. So index fits both the layout and _manualEntries: with entries A,
  // C and tools A, B, C, B goes in at 1.
  for (std::size_t index = 0; index < tools.size(); ++index) {
    const ToolStatus &status = tools[index];
    auto found = std::find_if(_manualEntries.begin(), _manualEntries.end(),
                              [&](const auto &entry) { return entry.first == status.spec.id; });
    if (found == _manualEntries.end()) {
      ManualEntry entry;
      entry.box = fullWidthColumn(this);
      entry.banner = new ErrorBanner({}, this);
      entry.commandGap = gap(8);
      entry.command = new CommandBlock(QString(), this);
      entry.box->flexLayout()->addWidget(gap(12));
      entry.box->flexLayout()->addWidget(entry.banner);
      entry.box->flexLayout()->addWidget(entry.commandGap);
      entry.box->flexLayout()->addWidget(entry.command);
      _manual->flexLayout()->insertWidget(int(index), entry.box);
      // Inserting can move the vector's storage, so found is set again from the result, and the
      // reference below is taken after that.
      found = _manualEntries.insert(_manualEntries.begin() + std::ptrdiff_t(index), {status.spec.id, entry});
    }
    const ManualEntry &entry = found->second;
    entry.banner->setProps({.message = manualUpdateMessage(status)});
    // A tool may have no command to offer. Its block and gap are then hidden but kept, ready for a
    // later sync() that brings one.
    const std::optional<QString> command = manualCommandFor(status);
    if (command)
      entry.command->setCommand(*command);
    entry.commandGap->setVisible(command.has_value());
    entry.command->setVisible(command.has_value());
  }
  _manual->setVisible(!tools.empty());
}

// The banners come in the order of the tools last given to syncManual().
std::vector<ErrorBanner *> ManageToolsPane::manualBanners() const {
  std::vector<ErrorBanner *> out;
  for (const auto &[id, entry] : _manualEntries)
    out.push_back(entry.banner);
  return out;
}

std::vector<CommandBlock *> ManageToolsPane::manualCommands() const {
  std::vector<CommandBlock *> out;
  // isHidden() tells whether the block itself was hidden. isVisible() would also be false while
  // the pane is not on screen and would leave out commands that belong here.
  for (const auto &[id, entry] : _manualEntries)
    if (!entry.command->isHidden())
      out.push_back(entry.command);
  return out;
}

} // namespace tarnwick

#include "moc_manage_tools_pane.cpp"
