#pragma once

#include "kest/src/components/button.h"
#include "kest/src/components/tooltip.h"
#include "kest/src/utils/effects.h"

#include <QPointer>

#include <functional>

namespace kest {
class KestIcon;
class KestText;
} // namespace kest

namespace tarnwick {

// The icon font's glyphs of the copy buttons and the error banner.
inline constexpr kest::IconData kAlertIcon{0xE077};
inline constexpr kest::IconData kCopyIcon{0xE09E};
inline constexpr kest::IconData kCopiedIcon{0xE06C};

// A ghost icon button with a 14-pixel copy glyph in a tooltip. Once
// `copied` it shows the check glyph and its tip reads "Copied", also while
// the tip is on screen.
class CopyButton : public kest::KestTooltip {
  Q_OBJECT
public:
  // `tip` is what the tip reads before copying.
  explicit CopyButton(QString tip, QWidget *parent = nullptr);

  kest::KestIconButton *button() const { return _button; }
  bool copied() const { return _copied; }
  void setCopied(bool copied);
  // Size and name of the button; its variant and icon stay the copy
  // button's.
  void setButtonProps(kest::KestIconButtonProps props);
  void setOnPressed(std::function<void()> onPressed) { _button->setOnPressed(std::move(onPressed)); }
  QString tipText() const;

private:
  CopyButton(QString tip, kest::KestIconButton *button, QWidget *parent);
  void showCopied();
  QString _tip;
  bool _copied = false;
  kest::KestIconButton *_button;
  kest::KestIcon *_icon;
  QPointer<kest::KestText> _tipLabel;
};

} // namespace tarnwick
