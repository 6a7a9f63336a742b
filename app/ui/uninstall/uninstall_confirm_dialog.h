#pragma once

// The uninstall confirmation: one row per removable tool, ticked to go.
// A tool that another picked tool needs gone goes with it, ticked and
// locked.

#include "app/toolchain/tool_version.h"
#include "app/uninstall/uninstaller.h"
#include "core/async/one_shot.h"
#include "kest/src/components/dialog.h"

#include <QSet>

#include <map>
#include <optional>
#include <vector>

namespace kest {
class KestButton;
class KestCheckbox;
} // namespace kest

namespace tarnwick {

// The picked tools with every tool they need removed along, limited to
// the offered ones.
QSet<ToolId> effectiveUninstallSelection(const QSet<ToolId> &picked, const std::vector<ToolId> &offered);

class UninstallConfirmDialog : public kest::KestDialog {
  Q_OBJECT
public:
  explicit UninstallConfirmDialog(std::vector<ToolId> offered, QWidget *parent = nullptr);

  const QSet<ToolId> &picked() const { return _picked; }
  QSet<ToolId> selection() const { return effectiveUninstallSelection(_picked, _offered); }
  // Null for a tool that is not offered.
  kest::KestCheckbox *row(ToolId tool) const;
  kest::KestButton *cancelButton() const { return _cancel; }
  kest::KestButton *uninstallButton() const { return _uninstall; }

private:
  void setPicked(ToolId tool, bool picked);
  void refreshRows();

  std::vector<ToolId> _offered;
  QSet<ToolId> _picked;
  std::map<ToolId, kest::KestCheckbox *> _rows;
  kest::KestButton *_cancel;
  kest::KestButton *_uninstall;
};

// Opens the confirmation over `removable`, not dismissed by a press outside:
// the choice, or none for Cancel.
OneShot<std::optional<UninstallChoice>> showUninstallConfirmDialog(QWidget *context, std::vector<ToolId> removable);

} // namespace tarnwick
