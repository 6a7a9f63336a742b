#pragma once

// The toolbar's controls that open the project in an external editor: a
// button per editor, or one "Open in…" menu when compact.

#include "app/editors/external_editors.h"
#include "kest/src/utils/animate/effect_host.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <functional>

namespace kest {
class KestButton;
class KestFlex;
class KestPopover;
class KestPopoverController;
class KestTooltip;
} // namespace kest

namespace tarnwick {

inline constexpr char32_t kOpenInIcon = 0xE04D;     // arrow-up-right
inline constexpr char32_t kOpenInMenuIcon = 0xE06D; // chevron-down
extern const QString kWaitingForProjectTip;         // "Waiting for your project to start"

// "Open in <label>"; enabled with an action, else disabled with the tip
// that shows on hover all the same.
class OpenInEditorButton : public kest::KestSingleChildHost {
  Q_OBJECT
public:
  OpenInEditorButton(ExternalEditor editor, std::function<void()> action, QWidget *parent = nullptr);
  const ExternalEditor &editor() const { return _editor; }
  kest::KestButton *button() const { return _button; }
  // Null while enabled.
  kest::KestTooltip *tooltip() const { return _tooltip; }

private:
  ExternalEditor _editor;
  kest::KestButton *_button;
  kest::KestTooltip *_tooltip = nullptr;
};

// "Open in…": a press toggles a popover of one row per editor.
class OpenInMenu : public kest::KestSingleChildHost {
  Q_OBJECT
public:
  OpenInMenu(ExternalEditorsView *editors, bool enabled, QWidget *parent = nullptr);
  kest::KestButton *button() const { return _button; }
  kest::KestTooltip *tooltip() const { return _tooltip; }
  kest::KestPopoverController *controller() const { return _controller; }
  kest::KestPopover *popover() const { return _popover; }
  // Hides the popover, then opens the project in `editor`.
  void choose(const ExternalEditor &editor);

private:
  ExternalEditorsView *_editors;
  kest::KestPopoverController *_controller;
  kest::KestButton *_button;
  kest::KestTooltip *_tooltip = nullptr;
  kest::KestPopover *_popover;
};

class OpenInEditorButtons : public kest::KestWidget {
  Q_OBJECT
public:
  OpenInEditorButtons(ExternalEditorsView *editors, bool compact, QWidget *parent = nullptr);

  bool compact() const { return _compact; }
  // Empty without editors.
  std::vector<OpenInEditorButton *> buttons() const;
  // Null unless compact with editors.
  OpenInMenu *menu() const;
  int builds() const { return _builds; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The row's, so what its buttons paint past their boxes is not cut.
  QMarginsF paintOverflow() const override;

protected:
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  void rebuild();
  ExternalEditorsView *_editors;
  bool _compact;
  QPointer<kest::KestFlex> _row;
  int _builds = 0;
};

} // namespace tarnwick
