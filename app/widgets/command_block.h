#pragma once

#include "kest/src/utils/animate/effect_host.h"

#include <QString>

namespace kest {
class KestCard;
}

namespace tarnwick {

class CopyButton;
class SelectableText;

// A shell command (one or more lines) in monospace on a muted card, with a
// button that copies it. Once copied it says "Copied" for as long as it
// lives, whatever command it shows later.
class CommandBlock : public kest::KestSingleChildHost {
  Q_OBJECT
public:
  explicit CommandBlock(QString command = {}, QWidget *parent = nullptr);

  const QString &command() const { return _command; }
  void setCommand(QString command);

  void copy();
  bool copied() const { return _copied; }

  kest::KestCard *card() const { return _card; }
  SelectableText *commandText() const { return _text; }
  CopyButton *copyButton() const { return _copy; }

protected:
  void refresh() override;

private:
  QString _command;
  bool _copied = false;
  kest::KestCard *_card;
  SelectableText *_text;
  CopyButton *_copy;
  kest::KestSingleChildHost *_copyPlace; // lowers the button onto the first line
};

} // namespace tarnwick
