#pragma once

// The confirmation before the damaged local database is deleted.

#include "app/dev_server/brevix_process_controller.h"
#include "kest/src/components/dialog.h"

#include <qcorotask.h>

namespace tarnwick {

// "Cancel" closes with false, "Reset Database" with true.
class ResetDatabaseDialog : public kest::KestDialog {
  Q_OBJECT
public:
  explicit ResetDatabaseDialog(QWidget *parent = nullptr);
};

// Asks first; only a "Reset Database" answer resets (a tap outside resets
// nothing). `repair` must outlive the question.
QCoro::Task<void> confirmDatabaseReset(QWidget *context, DatabaseRepairView *repair);

} // namespace tarnwick
