#pragma once

// What the start page reads and does with the projects it offers. It has no
// change signal of its own: the shell rebuilds the page when the project
// session changes.

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

namespace tarnwick {

class RecentProjectsView {
public:
  virtual ~RecentProjectsView() = default;
  // Newest first, at most five.
  virtual QStringList recents() const = 0;
  // Why the last open failed; none after a successful one.
  virtual const std::optional<QString> &openError() const = 0;
  virtual QCoro::Task<void> openPath(QString path) = 0;
  virtual QCoro::Task<void> openProjectPicker() = 0;
  virtual QCoro::Task<void> clearRecents() = 0;
};

} // namespace tarnwick
