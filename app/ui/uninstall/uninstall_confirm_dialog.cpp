/*
 * Asks which of the offered tools to remove and hands the answer back through the dialog's route.
 * The user's own ticks, in `_picked`, are kept apart from what will really go, which
 * effectiveUninstallSelection works out from them each time. A change of a tick runs setPicked and
 * then refreshRows, which updates all the rows, since one tick can lock another row. Uninstall
 * pops the worked-out selection, not the raw ticks; Cancel pops without a value.
 */
#include "app/ui/uninstall/uninstall_confirm_dialog.h"

#include "app/uninstall/uninstall_result.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/dialog_body.h"
#include "kest/src/components/button.h"
#include "kest/src/components/checkbox.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/utils/text.h"

#include <QPointer>

#include <algorithm>

namespace tarnwick {
using namespace kest;

namespace {

// Tools that must go when the key goes.
const std::map<ToolId, std::vector<ToolId>> &dependants() {
  // Followed one step deep: a dependant's own dependants are not looked up, so a longer chain has
  // to be written out in full under its first tool.
  static const std::map<ToolId, std::vector<ToolId>> map{{ToolId::flutter, {ToolId::brevixCli}}};
  return map;
}

bool lists(ToolId tool, ToolId dependant) {
  const auto it = dependants().find(tool);
  return it != dependants().end() && std::ranges::find(it->second, dependant) != it->second.end();
}

QString rowLabel(ToolId tool) {
  return tool == ToolId::developerMode ? QStringLiteral("Turn off Developer Mode")
                                       : QStringLiteral("Uninstall ") + displayName(tool);
}

std::optional<QString> consequence(ToolId tool) {
  switch (tool) {
  case ToolId::commandLineTools:
    return QStringLiteral("Removes git, compilers, and the other command line developer tools. If other apps use "
                          "them, they may be affected.");
  case ToolId::developerMode:
    return QStringLiteral("Other developer tools on this PC may rely on Developer Mode.");
  case ToolId::git:
    return QStringLiteral("Other apps and terminals that use git may be affected.");
  default:
    return std::nullopt;
  }
}

} // namespace

// The order of `picked` does not matter, and a tool reached twice is inserted once. With Flutter
// picked and both Flutter and Brevix offered the result is both; if Brevix is not offered, it is
// Flutter alone.
QSet<ToolId> effectiveUninstallSelection(const QSet<ToolId> &picked, const std::vector<ToolId> &offered) {
  QSet<ToolId> out;
  auto offer = [&](ToolId tool) {
    if (std::ranges::find(offered, tool) != offered.end())
      out.insert(tool);
  };
  for (ToolId tool : picked) {
    offer(tool);
    if (const auto it = dependants().find(tool); it != dependants().end())
      for (ToolId dependant : it->second)
        offer(dependant);
  }
  return out;
}

UninstallConfirmDialog::UninstallConfirmDialog(std::vector<ToolId> offered, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert}, parent), _offered(std::move(offered)) {
  // Starts with everything but Developer Mode ticked, so that one is turned off just when the user
  // ticks it.
  for (ToolId tool : _offered)
    if (tool != ToolId::developerMode)
      _picked.insert(tool);
  setTitle(new KestText({.text = QStringLiteral("Uninstall Tarnwick")}));
  setDescription(new KestText({.text = QStringLiteral("Uninstall the selected components. Afterward, you can ") +
                                       removeAppAfterward + QLatin1Char('.')}));
  if (!_offered.empty()) {
    auto *column = new KestFlex(Axis::vertical, this);
    column->flexLayout()->setMainAxisSize(MainAxisSize::min);
    column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::stretch);
    column->flexLayout()->setSpacing(12);
    for (ToolId tool : _offered) {
      auto *row = new KestCheckbox({.label = rowLabel(tool)}, column);
      row->setOnChanged([this, tool](bool value) { setPicked(tool, value); });
      column->flexLayout()->addWidget(row);
      _rows[tool] = row;
    }
    setChild(new DialogBody(column, this));
  } else {
    setChild(new DialogBody(nullptr, this));
  }
  // The callbacks hold a guarded pointer, which turns null if the dialog is deleted, so a late
  // press does nothing.
  QPointer<UninstallConfirmDialog> self(this);
  auto closeWith = [self](std::optional<UninstallChoice> choice) {
    KestRoute *route = self ? KestRoute::maybeOf(self) : nullptr;
    // A second press while the dialog is closing must not pop whatever route is current by then.
    if (!route || !route->isCurrent())
      return;
    if (choice)
      route->navigator()->pop(*choice);
    else
      route->navigator()->pop();
  };
  _cancel = new KestButton({.variant = KestButtonVariant::outline}, new KestText({.text = QStringLiteral("Cancel")}),
                           this);
  _cancel->setOnPressed([closeWith] { closeWith(std::nullopt); });
  _uninstall = new KestButton({.variant = KestButtonVariant::destructive},
                              new KestText({.text = QStringLiteral("Uninstall")}), this);
  _uninstall->setOnPressed([closeWith, self] {
    if (self)
      closeWith(UninstallChoice{self->selection()});
  });
  setActions({_cancel, _uninstall});
  // Needs a row for each offered tool, so it comes after the loop above; it sets the first ticks,
  // locks and sublabels.
  refreshRows();
}

KestCheckbox *UninstallConfirmDialog::row(ToolId tool) const {
  const auto it = _rows.find(tool);
  return it == _rows.end() ? nullptr : it->second;
}

void UninstallConfirmDialog::setPicked(ToolId tool, bool picked) {
  if (picked)
    _picked.insert(tool);
  else
    _picked.remove(tool);
  refreshRows();
}

void UninstallConfirmDialog::refreshRows() {
  const QSet<ToolId> effective = selection();
  for (ToolId tool : _offered) {
    // The picked tools that need this one gone, in offered order.
    QStringList by;
    for (ToolId other : _offered)
      if (_picked.contains(other) && lists(other, tool))
        by << displayName(other);
    // Example: Flutter and Brevix are offered and both ticked. Brevix's row finds Flutter in `by`,
    // so it is ticked, locked and explained. Once Flutter is unticked, `by` is empty and the row
    // falls back to Brevix's own tick, which `_picked` still holds.
    const bool forced = effective.contains(tool) && !by.isEmpty();
    KestCheckbox *row = _rows.at(tool);
    row->setProps({.value = effective.contains(tool),
                   .enabled = !forced,
                   .label = rowLabel(tool),
                   .sublabel = forced ? std::optional<QString>(QStringLiteral("Required when removing ") +
                                                               by.join(QStringLiteral(" and ")) + QLatin1Char('.'))
                                      : consequence(tool)});
  }
}

OneShot<std::optional<UninstallChoice>> showUninstallConfirmDialog(QWidget *context, std::vector<ToolId> removable) {
  // The list is captured by value, so the builder does not depend on this function's parameter
  // still existing when it runs.
  std::function<QWidget *(QWidget *)> builder = [removable](QWidget *route) -> QWidget * {
    return new UninstallConfirmDialog(removable, route);
  };
  return showAppDialog<UninstallChoice>(context, builder, std::nullopt, false);
}

} // namespace tarnwick

#include "moc_uninstall_confirm_dialog.cpp"
