#pragma once

#include "kest/src/utils/kest_widget.h"

#include <QString>

#include <optional>

namespace kest {
class KestContextMenu;
class KestIcon;
class KestIconButton;
class KestScrollView;
} // namespace kest

namespace tarnwick {

class CopyButton;
class SelectableText;

struct ErrorBannerProps {
  QString message;
  // Shown under the message in monospace; the log box and the copy button
  // exist only when it is present and not empty.
  std::optional<QString> log;
  // What the copy button prefers over the log; never shown.
  std::optional<QString> output;
  bool operator==(const ErrorBannerProps &) const = default;
};

// A failure in the destructive colour: the alert icon, the message, and
// with a log the log in a box at most 150 high and a button that copies the
// message with the output (else the log) as a fenced block. Message and log
// are selectable with the mouse. A longer log shows whole lines and fades
// at the edge where more lies beyond.
class ErrorBanner : public kest::KestPropsWidget<ErrorBannerProps> {
  Q_OBJECT
public:
  static constexpr int kLogMaxHeight = 150;

  explicit ErrorBanner(Props props = {}, QWidget *parent = nullptr);

  KEST_PROP(QString, message, setMessage)
  KEST_PROP(std::optional<QString>, log, setLog)
  KEST_PROP(std::optional<QString>, output, setOutput)

  // The output when not empty, else the log when not empty, else none.
  static std::optional<QString> copyLog(const Props &props);
  // The message, and under it the copy log as a fenced block.
  static QString copyText(const Props &props);

  // Puts the copy text on the clipboard and shows "Copied" until a text
  // changes.
  void copy();
  bool copied() const { return _copied; }

  kest::KestIcon *icon() const { return _icon; }
  SelectableText *messageText() const { return _message; }
  kest::KestContextMenu *messageMenu() const { return _messageMenu; }
  // Null without a log.
  CopyButton *copyButton() const { return _copy; }
  kest::KestScrollView *logBox() const { return _logBox; }
  SelectableText *logText() const { return _log; }
  kest::KestContextMenu *logMenu() const { return _logMenu; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

protected:
  void propsChanged(const Props &old) override;
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  struct Boxes;
  Boxes layoutFor(int width) const;
  // The log box's height for a longer log: its whole lines within 150.
  int logBoxLimit() const;
  void place();
  bool hasLog() const;

  bool _copied = false;
  kest::KestIcon *_icon;
  SelectableText *_message;
  kest::KestContextMenu *_messageMenu;
  CopyButton *_copy = nullptr;
  kest::KestScrollView *_logBox = nullptr;
  SelectableText *_log = nullptr;
  kest::KestContextMenu *_logMenu = nullptr;
};

} // namespace tarnwick
