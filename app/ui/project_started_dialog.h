#pragma once

// The notice shown once the preview of a just-opened project is ready: it
// offers to open the project in the first coding tool found for it.

#include "app/editors/external_editors.h"
#include "kest/src/components/dialog.h"

#include <qcorotask.h>

#include <optional>

namespace kest {
class KestAlert;
class KestButton;
class KestCheckbox;
} // namespace kest

namespace tarnwick {

inline const QString kStartedNoticeDismissedKey = QStringLiteral("project.started_notice_dismissed");

struct ProjectStartedResult {
  bool dontShowAgain = false;
  std::optional<ExternalEditor> editor;
};

// The first editor of the view's list, or none.
std::optional<ExternalEditor> featuredEditor(const ExternalEditorsView &editors);

class ProjectStartedDialog : public kest::KestDialog {
  Q_OBJECT
public:
  static constexpr double kMaxWidth = 520;

  explicit ProjectStartedDialog(std::optional<ExternalEditor> featured, QWidget *parent = nullptr);

  bool dontShowAgain() const { return _dontShowAgain; }
  kest::KestCheckbox *checkbox() const { return _checkbox; }
  kest::KestButton *dismissButton() const { return _dismiss; }
  // Null without a featured editor.
  kest::KestButton *openButton() const { return _open; }
  // Null unless the featured editor is Cursor.
  kest::KestAlert *cursorTip() const { return _tip; }

private:
  void close(bool withEditor);

  std::optional<ExternalEditor> _featured;
  bool _dontShowAgain = false;
  kest::KestCheckbox *_checkbox;
  kest::KestButton *_dismiss;
  kest::KestButton *_open = nullptr;
  kest::KestAlert *_tip = nullptr;
};

// The Cursor setup tip's picture at the full width, aspect kept, with the
// theme's medium corners.
class CursorSetupImage : public kest::KestWidget {
  Q_OBJECT
public:
  explicit CursorSetupImage(QWidget *parent = nullptr);
  static const QImage &image();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;

private:
  double _radius = 8;
};

// Shows the notice over `context` unless it was turned off; stores a ticked
// box and opens the chosen editor.
QCoro::Task<void> maybeShowProjectStartedNotice(QWidget *context, ExternalEditorsView &editors);

} // namespace tarnwick
