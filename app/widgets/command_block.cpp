#include "app/widgets/command_block.h"

#include "app/theme/app_theme.h"
#include "app/widgets/copy_button_p.h"
#include "app/widgets/selectable_text_p.h"
#include "kest/src/components/card.h"
#include "kest/src/components/context_menu.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMarginsF>

#include <algorithm>
#include <cmath>

namespace tarnwick {
using namespace kest;

namespace {

constexpr QChar kShellJoiner(0x2060); // the word joiner, taken out again when copied
constexpr double kTextPadding = 8;

// The command with a joiner at every place Qt may break a line but the
// gaps between shell words, and its quoted spaces no-break ones (Qt breaks
// after a space whatever follows it): a word, with its quoted spaces,
// flags and separators, wraps whole. A word too long for a line still
// breaks where it must.
QString shellWordsJoined(const QString &command) {
  QString out;
  out.reserve(command.size() * 2);
  QChar quote;
  for (qsizetype i = 0; i < command.size(); ++i) {
    const QChar c = command.at(i);
    if (c == QLatin1Char('\n'))
      quote = QChar();
    else if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\'')))
      quote = c;
    else if (c == quote)
      quote = QChar();
    const bool space = c == QLatin1Char(' ');
    out += space && !quote.isNull() ? QChar(QChar::Nbsp) : c;
    const bool last = i + 1 == command.size() || command.at(i + 1) == QLatin1Char('\n') || c == QLatin1Char('\n');
    if (!last && !space && command.at(i + 1) != QLatin1Char(' '))
      out += kShellJoiner;
  }
  return out;
}

} // namespace

CommandBlock::CommandBlock(QString command, QWidget *parent)
    : KestSingleChildHost(nullptr, parent), _command(std::move(command)) {
  _card = new KestCard({.padding = EdgeInsets::fromLTRB(12, 4, 4, 4)}, nullptr, nullptr, this);
  setChild(_card);
  auto *row = new KestFlex(Axis::horizontal, _card);
  row->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::start);
  _card->setChild(row);
  // The text is padded 8 above and below; the button sits at the top,
  // lowered so that its icon is centred on the first line.
  auto *padded = new KestSingleChildHost(nullptr, row);
  padded->setChildPadding(QMarginsF(0, kTextPadding, 0, kTextPadding));
  _text = new SelectableText(padded);
  padded->setChild(withTextMenu(_text));
  row->flexLayout()->addWidget(padded, 1);
  _copyPlace = new KestSingleChildHost(nullptr, row);
  _copy = new CopyButton(QStringLiteral("Copy"), _copyPlace);
  _copyPlace->setChild(_copy);
  _copy->setButtonProps({.semanticsLabel = QStringLiteral("Copy")});
  _copy->setOnPressed([this] { copy(); });
  row->flexLayout()->addWidget(_copyPlace);
  refresh();
}

void CommandBlock::setCommand(QString command) {
  if (command == _command)
    return;
  _command = std::move(command);
  refresh();
}

void CommandBlock::copy() {
  // Done when setText returns; nothing waits past the block's life.
  QGuiApplication::clipboard()->setText(_command);
  _copied = true;
  refresh();
}

void CommandBlock::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this)) {
    const KestColorScheme &scheme = *theme->colorScheme();
    _card->setBackgroundColor(scheme.muted());
    TextStyle style = theme->textTheme()->small();
    style.fontFamily = kMonoFont;
    style.height = 1.7;
    _text->setLook(KestDefaultTextStyle::of(this).merge(style), scheme.selection());
    const double lowered = kTextPadding + _text->lineHeight() / 2 - _copy->sizeHint().height() / 2.0;
    _copyPlace->setChildPadding(QMarginsF(0, std::max(0.0, std::round(lowered)), 0, 0));
  }
  _text->setText(shellWordsJoined(_command));
  _text->setAccessibleName(_command);
  // Every block's button reads "Copy"; what it copies tells them apart.
  _copy->button()->setAccessibleDescription(_command);
  _copy->setCopied(_copied);
  KestSingleChildHost::refresh();
}

} // namespace tarnwick

#include "moc_command_block.cpp"
