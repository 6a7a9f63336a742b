/*
 * Wraps a ghost icon button in a tooltip and keeps its glyph and tip text in step with one copied
 * flag. The tip's label is created by a builder, so a state change updates a label that exists,
 * and one built later takes its text from tipText().
 */
#include "app/widgets/copy_button_p.h"

#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

namespace tarnwick {
using namespace kest;

namespace {
constexpr double kIconSize = 14;
const QString kCopied = QStringLiteral("Copied");
} // namespace

CopyButton::CopyButton(QString tip, QWidget *parent)
    : CopyButton(std::move(tip),
                 new KestIconButton({.variant = KestButtonVariant::ghost, .iconSize = kIconSize},
                                    new KestIcon({.icon = kCopyIcon, .size = kIconSize}),
                                    parent),
                 parent) {}

// The tooltip base needs the button before any member is set, hence the ready-made argument.
CopyButton::CopyButton(QString tip, KestIconButton *button, QWidget *parent)
    : KestTooltip(
          button,
          [this]() -> QWidget * {
            _tipLabel = new KestText({.text = tipText()});
            return _tipLabel;
          },
          parent),
      _tip(std::move(tip)), _button(button), _icon(button->findChild<KestIcon *>()) {}

void CopyButton::setButtonProps(KestIconButtonProps props) {
  props.variant = KestButtonVariant::ghost;
  props.iconSize = kIconSize;
  _button->setIconProps(std::move(props));
}

QString CopyButton::tipText() const { return _copied ? kCopied : _tip; }

void CopyButton::setCopied(bool copied) {
  // CommandBlock passes its flag on every refresh; without this return, each refresh after a copy
  // would ask for the tip again.
  if (copied == _copied)
    return;
  _copied = copied;
  showCopied();
}

void CopyButton::showCopied() {
  _icon->setIcon(_copied ? kCopiedIcon : kCopyIcon);
  if (_tipLabel) {
    _tipLabel->setText(tipText());
    // The tip box takes its accessible name and size from the label.
    KestWidget::refreshSubtree(tip());
  }
  // The press put the tip away; it comes back to say so.
  if (_copied)
    showAgainWhileHovered();
}

} // namespace tarnwick

#include "moc_copy_button_p.cpp"
