/*
 * Builds the toolbar row that opens the project in an external editor, either as one button per
 * editor or as a single button with a popover. OpenInEditorButtons drops its row and builds a new
 * one whenever the ExternalEditorsView reports a change, so the child controls take their enabled
 * state once, at construction, and have no way to update it. A press on a button or a menu row
 * ends in the view's open(), whose result goes to detach. While the view is not ready, the
 * controls are disabled and sit inside a tooltip.
 */
#include "app/ui/open_in_editor_buttons.h"

#include "app/ui/ui_parts_p.h"
#include "app/widgets/menu_item_tile.h"
#include "core/async/async.h"
#include "kest/src/components/button.h"
#include "kest/src/components/popover.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/utils/gesture_detector.h"

namespace tarnwick {

const QString kWaitingForProjectTip = QStringLiteral("Waiting for your project to start");

namespace {

constexpr double kButtonHeight = 34;
constexpr double kMenuWidth = 200;

// The label doubles as the object name, so a change of wording also changes the name the button is
// found by.
kest::KestButton *smallGhost(const QString &label, char32_t glyph, QWidget *parent) {
  auto *button = new kest::KestButton(
      {.variant = kest::KestButtonVariant::ghost, .size = kest::KestButtonSize::sm, .height = kButtonHeight},
      tarnwick::text(label), parent);
  button->setObjectName(label);
  button->setLeading(tarnwick::icon(glyph, 14));
  return button;
}

// A disabled button's own detector hears no hover, so a plain detector
// around it tells the tooltip.
kest::KestTooltip *disabledTip(QWidget *button, QWidget *parent) {
  // The wrapping runs button, detector, tooltip. Callers must place the returned tooltip, not the
  // button, or the hover is lost.
  auto *detector = new kest::KestGestureDetector(parent);
  detector->setChild(button);
  return new kest::KestTooltip(detector, kWaitingForProjectTip, parent);
}

} // namespace

OpenInEditorButton::OpenInEditorButton(ExternalEditor editor, std::function<void()> action, QWidget *parent)
    : KestSingleChildHost(nullptr, parent), _editor(std::move(editor)) {
  // Reads the member, since the parameter `editor` was already moved from in the initializer list.
  _button = smallGhost(QStringLiteral("Open in ") + _editor.label, kOpenInIcon, this);
  if (action) {
    _button->setOnPressed(std::move(action));
    setChild(_button);
  } else {
    _button->setEnabledProp(false);
    _tooltip = disabledTip(_button, this);
    setChild(_tooltip);
  }
}

OpenInMenu::OpenInMenu(ExternalEditorsView *editors, bool enabled, QWidget *parent)
    : KestSingleChildHost(nullptr, parent), _editors(editors) {
  _controller = new kest::KestPopoverController(this);
  _button = smallGhost(QStringLiteral("Open in…"), kOpenInMenuIcon, this);
  QWidget *trigger = _button;
  if (enabled) {
    _button->setOnPressed([this] { _controller->toggle(); });
  } else {
    _button->setEnabledProp(false);
    _tooltip = disabledTip(_button, this);
    trigger = _tooltip;
  }
  // The lambda reads editors() when it runs, not when the menu is built. Each row captures its own
  // copy of the editor, so a later press does not depend on the list walked here.
  _popover = new kest::KestPopover(
      _controller, trigger,
      [this]() -> QWidget * {
        auto *column = new kest::KestFlex(kest::Axis::vertical);
        column->setObjectName(QStringLiteral("openInMenu"));
        column->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
        column->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::stretch);
        column->setFixedWidth(int(kMenuWidth));
        for (const ExternalEditor &editor : _editors->editors())
          column->flexLayout()->addWidget(
              new MenuItemTile(editor.label, {kOpenInIcon}, [this, editor] { choose(editor); }));
        return column;
      },
      {.padding = kest::EdgeInsets::all(4)}, this);
  setChild(_popover);
}

void OpenInMenu::choose(const ExternalEditor &editor) {
  _controller->hide();
  detach(_editors->open(editor), QStringLiteral("Open in ") + editor.label);
}

OpenInEditorButtons::OpenInEditorButtons(ExternalEditorsView *editors, bool compact, QWidget *parent)
    : KestWidget(parent), _editors(editors), _compact(compact) {
  // Only later changes arrive through the callback, so the first row is built by the direct call
  // below.
  editors->onChanged(this, [this] { rebuild(); });
  rebuild();
}

void OpenInEditorButtons::rebuild() {
  ++_builds;
  // Deleted at once rather than later, so findChildren and findChild never see an old row beside
  // the new one.
  delete _row;
  _row = new kest::KestFlex(kest::Axis::horizontal, this);
  _row->flexLayout()->setCrossAxisAlignment(kest::CrossAxisAlignment::center);
  _row->flexLayout()->setMainAxisSize(kest::MainAxisSize::min);
  const std::vector<ExternalEditor> &editors = _editors->editors();
  // Read once for the whole row: a change of readiness shows only after the next rebuild.
  const bool ready = _editors->ready();
  if (!editors.empty()) {
    if (_compact) {
      _row->flexLayout()->addWidget(new OpenInMenu(_editors, ready));
      _row->flexLayout()->addWidget(tarnwick::space(10));
    } else {
      for (const ExternalEditor &editor : editors) {
        // Left empty while not ready, which is what makes OpenInEditorButton disable itself and
        // add the tip.
        std::function<void()> action;
        if (ready)
          action = [this, editor] { detach(_editors->open(editor), QStringLiteral("Open in ") + editor.label); };
        _row->flexLayout()->addWidget(new OpenInEditorButton(editor, std::move(action)));
        _row->flexLayout()->addWidget(tarnwick::space(4));
      }
      // Tops up the 4 after the last button to 10, the same trailing gap as in compact mode.
      _row->flexLayout()->addWidget(tarnwick::space(6));
    }
  }
  // The row is in no layout, so it is placed by hand. It also needs show(), because a child
  // created under an already visible parent stays hidden, and updateGeometry() makes the parent's
  // layout ask for the new size hint.
  placeBox(_row, box());
  _row->show();
  updateGeometry();
}

// Empty in compact mode too, where the row holds an OpenInMenu instead.
std::vector<OpenInEditorButton *> OpenInEditorButtons::buttons() const {
  std::vector<OpenInEditorButton *> out;
  if (_row)
    for (auto *button : _row->findChildren<OpenInEditorButton *>())
      out.push_back(button);
  return out;
}

OpenInMenu *OpenInEditorButtons::menu() const { return _row ? _row->findChild<OpenInMenu *>() : nullptr; }

// Without editors the row still exists but is empty; the zero size keeps it from taking room in
// the toolbar.
QSize OpenInEditorButtons::sizeHint() const {
  if (!_row || _editors->editors().empty())
    return {0, 0};
  return _row->sizeHint();
}

QMarginsF OpenInEditorButtons::paintOverflow() const { return overflowPixels(_row).toMarginsF(); }

void OpenInEditorButtons::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  if (_row)
    placeBox(_row, box());
}

bool OpenInEditorButtons::event(QEvent *event) {
  // Also when what the row paints past its box changed (a focus ring).
  if (tarnwick::forwardLayoutRequest(this, event) && _row)
    placeBox(_row, box());
  return KestWidget::event(event);
}

} // namespace tarnwick

#include "moc_open_in_editor_buttons.cpp"
