#pragma once

#include "kest/src/utils/clock.h"
#include "kest/src/utils/kest_widget.h"

#include <QString>

#include <functional>

namespace kest {
class KestButton;
class KestIcon;
class KestText;
} // namespace kest

namespace tarnwick {

// A verification code the project's own server printed, with Copy and a
// close button; Copy reads "Copied" for 2 seconds after each press.
class RegistrationCodeToast : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kMaxWidth = 380;

  RegistrationCodeToast(QString code, std::function<void()> onDismiss, QWidget *parent = nullptr);
  ~RegistrationCodeToast() override;

  const QString &code() const { return _code; }
  // A different code drops a "Copied" still showing.
  void setCode(const QString &code);
  void setOnDismiss(std::function<void()> onDismiss) { _onDismiss = std::move(onDismiss); }

  bool copied() const { return _copied; }
  void copy();

  QWidget *codeLine() const;
  // The code line as it reads at its width.
  QString shownText() const;
  kest::KestButton *copyButton() const { return _copyButton; }
  kest::KestText *copyLabel() const { return _copyLabel; }
  kest::KestButton *dismissButton() const { return _dismissButton; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  class CodeLine;
  void setCopied(bool copied);
  void layOut();
  int copySlotWidth() const;

  QString _code;
  std::function<void()> _onDismiss;
  bool _copied = false;
  kest::KestTimerHandle _resetTimer;
  kest::KestIcon *_icon;
  kest::KestIcon *_copyIcon;
  kest::KestText *_copyLabel;
  mutable int _copyChrome = 0;
  CodeLine *_line;
  kest::KestButton *_copyButton;
  kest::KestButton *_dismissButton;
};

} // namespace tarnwick
