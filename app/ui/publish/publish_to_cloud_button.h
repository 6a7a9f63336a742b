#pragma once

// The toolbar's publish button, the dialog it opens on a cloud publish run
// (the terminal while it runs, then the outcome) and the confirmation that
// stops a run.

#include "app/cloud/cloud_publish.h"
#include "app/ui/terminal/interactive_terminal_view.h"
#include "core/async/one_shot.h"
#include "kest/src/components/dialog.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>
#include <QUrl>

#include <optional>

namespace kest {
class KestButton;
class KestDialog;
class KestFlex;
class KestGap;
class KestIcon;
class KestPopGuard;
class KestText;
} // namespace kest

namespace tarnwick {

class MonoRunsText;

// Icons of the kit's icon font.
inline constexpr char32_t kPublishIcon = 57489;       // upload-cloud
inline constexpr char32_t kPublishFailedIcon = 57463; // circle-exclamation-point
inline constexpr char32_t kCancelledIcon = 58370;     // circle-slash
inline constexpr char32_t kDoneIcon = 57894;          // check-circle-2
inline constexpr char32_t kOpenLinkIcon = 57421;      // arrow-up-right

class PublishToCloudButton : public kest::KestWidget {
  Q_OBJECT
public:
  PublishToCloudButton(CloudPublishView *controller, bool compact, QWidget *parent = nullptr);

  bool compact() const { return _compact; }
  void setCompact(bool compact);
  kest::KestButton *button() const { return _button; }

  QSize sizeHint() const override;
  QMarginsF paintOverflow() const override;

protected:
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void build();

  CloudPublishView *_controller;
  bool _compact;
  QWidget *_content = nullptr;
  kest::KestButton *_button = nullptr;
};

// Starts (or finds) the run, then shows the dialog on it; the barrier does
// not close it. Settles when the dialog closes.
OneShot<std::optional<bool>> showPublishToCloudDialog(QWidget *context, CloudPublishView &controller);

// The dialog on a run: follows it, and refuses to close while the run is
// active, asking whether to stop it instead.
class PublishToCloudDialog : public kest::KestDialog {
  Q_OBJECT
public:
  explicit PublishToCloudDialog(CloudPublishRun *run, QWidget *parent = nullptr);

  CloudPublishRun *run() const { return _run; }
  // The terminal, or null while the done panel shows.
  InteractiveTerminalView *terminalView() const { return _view; }
  QWidget *banner() const { return _banner; }
  // The done panel, or null before the run succeeded.
  QWidget *donePanel() const { return _done; }
  MonoRunsText *descriptionText() const { return _description; }
  bool confirming() const { return _confirming; }

private:
  void rebuild();
  void rebuildBody(CloudPublishPhase phase);
  void retry();
  void confirmCancel();
  void close();
  void focusTerminal();

  QPointer<CloudPublishRun> _run;
  kest::KestText *_title;
  MonoRunsText *_description;
  kest::KestPopGuard *_guard;
  QPointer<kest::KestFlex> _body;
  QPointer<QWidget> _banner;
  QPointer<InteractiveTerminalView> _view;
  QPointer<QWidget> _done;
  std::optional<CloudPublishPhase> _builtPhase;
  bool _confirming = false;
};

// A card: "Done", with the project's links when there are any.
class PublishDonePanel : public kest::KestWidget {
  Q_OBJECT
public:
  explicit PublishDonePanel(std::optional<CloudProjectLinks> links, QWidget *parent = nullptr);

protected:
  void refresh() override;

private:
  kest::KestText *_heading;
  std::vector<kest::KestText *> _labels;
  // Above the icon: down to the heading's first line.
  kest::KestGap *_iconGap;
  kest::KestIcon *_icon;
};

// "Stop publishing?": closes with true (Stop) or false (Keep going).
QWidget *buildCancelPublishDialog(QWidget *context);

} // namespace tarnwick
