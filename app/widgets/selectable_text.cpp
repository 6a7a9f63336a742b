#include "app/widgets/selectable_text_p.h"

#include "app/widgets/path_text.h"

#include "kest/src/components/context_menu.h"
#include "kest/src/i18n/localizations_data.h"
#include "kest/src/i18n/localizations_delegate.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tarnwick {
using namespace kest;

namespace {

// Where Qt's document layout puts the baseline of `text`'s first line in
// `font`, fixed at `height`, from the line's top: at four fifths of the
// height less the line's leading, which a fallback font's glyph brings.
double fixedLineBaseline(const QString &text, const QFont &font, double height) {
  QTextDocument document;
  document.setDefaultFont(font);
  document.setDocumentMargin(0);
  document.setPlainText(text.section(QLatin1Char('\n'), 0, 0));
  QTextCursor cursor(&document);
  cursor.select(QTextCursor::Document);
  QTextBlockFormat block;
  block.setLineHeight(height, QTextBlockFormat::FixedHeight);
  cursor.mergeBlockFormat(block);
  document.size(); // lays it out
  const QTextLayout *layout = document.firstBlock().layout();
  if (!layout || layout->lineCount() == 0)
    return 0;
  const QTextLine line = layout->lineAt(0);
  return layout->position().y() + line.y() + line.ascent();
}

// A no-break space (a command's quoted one) reads as the space it stands for.
QChar plainOf(QChar c) { return c == QChar::Nbsp ? QChar(QLatin1Char(' ')) : c; }

// A read-only text to assistive technology whose text and offsets are the
// plain text's; the document's cursor and selection are mapped to it.
class SelectableTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
  explicit SelectableTextAccessible(SelectableText *text) : QAccessibleWidget(text, QAccessible::EditableText) {}

  void *interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface)
      return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value && widget())
      return plain();
    return QAccessibleWidget::text(t);
  }

  void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
    *startOffset = *endOffset = 0;
    const SelectableText *t = self();
    if (!t || selectionIndex != 0 || !t->textCursor().hasSelection())
      return;
    *startOffset = t->plainOffset(t->textCursor().selectionStart());
    *endOffset = t->plainOffset(t->textCursor().selectionEnd());
  }
  int selectionCount() const override { return self() && self()->textCursor().hasSelection() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
  void removeSelection(int selectionIndex) override {
    SelectableText *t = self();
    if (!t || selectionIndex != 0)
      return;
    QTextCursor cursor = t->textCursor();
    cursor.clearSelection();
    t->setTextCursor(cursor);
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    SelectableText *t = self();
    if (!t || selectionIndex != 0)
      return;
    QTextCursor cursor = t->textCursor();
    cursor.setPosition(t->documentPosition(startOffset));
    cursor.setPosition(t->documentPosition(endOffset), QTextCursor::KeepAnchor);
    t->setTextCursor(cursor);
  }
  int cursorPosition() const override { return self() ? self()->plainOffset(self()->textCursor().position()) : 0; }
  void setCursorPosition(int position) override {
    if (SelectableText *t = self()) {
      QTextCursor cursor = t->textCursor();
      cursor.setPosition(t->documentPosition(position));
      t->setTextCursor(cursor);
    }
  }
  QString text(int startOffset, int endOffset) const override {
    const QString all = plain();
    const int end = endOffset < 0 ? int(all.size()) : std::min(endOffset, int(all.size()));
    const int start = std::clamp(startOffset, 0, end);
    return all.mid(start, end - start);
  }
  using QAccessibleWidget::text;
  int characterCount() const override { return int(plain().size()); }
  QRect characterRect(int offset) const override {
    const SelectableText *t = self();
    if (!t)
      return {};
    QTextCursor cursor(t->document());
    cursor.setPosition(t->documentPosition(offset));
    const QRect at = t->cursorRect(cursor);
    const QString c = plain().mid(offset, 1);
    const int width = c.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(t->font()).horizontalAdvance(c)));
    return QRect(t->viewport()->mapToGlobal(at.topLeft()), QSize(width, at.height()));
  }
  int offsetAtPoint(const QPoint &point) const override {
    const SelectableText *t = self();
    if (!t)
      return -1;
    const QPoint local = t->viewport()->mapFromGlobal(point);
    if (!t->viewport()->rect().contains(local))
      return -1;
    return t->plainOffset(t->cursorForPosition(local).position());
  }
  // The view is always as tall as its text.
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int *startOffset, int *endOffset) const override {
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
  }

private:
  SelectableText *self() const { return qobject_cast<SelectableText *>(object()); }
  QString plain() const { return self() ? self()->plainText() : QString(); }
};

QAccessibleInterface *selectableTextFactory(const QString &className, QObject *object) {
  if (className != QLatin1String(SelectableText::staticMetaObject.className()))
    return nullptr;
  auto *text = qobject_cast<SelectableText *>(object);
  return text ? new SelectableTextAccessible(text) : nullptr;
}

} // namespace

SelectableText::SelectableText(QWidget *parent) : QTextEdit(parent) {
  static const bool accessible = [] {
    QAccessible::installFactory(selectableTextFactory);
    return true;
  }();
  Q_UNUSED(accessible);
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setFocusPolicy(Qt::ClickFocus);
  setUndoRedoEnabled(false);
  viewport()->setAutoFillBackground(false);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  document()->setDocumentMargin(0);
  rebuild();
}

void SelectableText::setText(const QString &text) {
  if (text == _text)
    return;
  _text = text;
  rebuild();
}

void SelectableText::setLook(const TextStyle &style, Color selection) {
  if (style == _style && _selection == selection)
    return;
  _style = style;
  _selection = selection;
  rebuild();
}

double SelectableText::lineHeightOf(const TextStyle &style) {
  return style.fontSize.value_or(14.0) * style.height.value_or(1.2);
}

double SelectableText::lineHeight() const { return lineHeightOf(_style); }

void SelectableText::rebuild() {
  const QFont font = toQFont(_style);
  const QColor ink = toQColor(_style.color.value_or(kBlack));
  QPalette palette = this->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Text, ink);
    palette.setColor(group, QPalette::Base, Qt::transparent);
    palette.setColor(group, QPalette::Highlight, toQColor(_selection.value_or(Color(0x4D3B82F6))));
    palette.setColor(group, QPalette::HighlightedText, ink);
  }
  setPalette(palette);
  setFont(font);
  setAccessibleName(_text);
  showFor(viewport()->width());
  _measuredWidth = -1;
  updateGeometry();
  viewport()->update();
}

QString SelectableText::shownText(double width) const {
  return withPathBreaks(_text, toQFont(_style), width);
}

void SelectableText::showFor(double width) {
  _shown = shownText(width);
  fill(document(), _shown);
}

void SelectableText::fill(QTextDocument *document, const QString &text) const {
  const QFont font = toQFont(_style);
  document->setDefaultFont(font);
  document->setDocumentMargin(0);
  document->setPlainText(text);

  // Each line box is the style's line height with its baseline where the
  // kit's text puts it (the glyphs centred for even leading): Qt puts a
  // fixed line's baseline elsewhere, so the frame moves the whole text by
  // the difference and gives it back at the end.
  const double line = lineHeight();
  if (line > 0) {
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    // Fixed, not proportional: a line with a character from a fallback font
    // (a joiner the font lacks) keeps the height too.
    block.setLineHeight(line, QTextBlockFormat::FixedHeight);
    cursor.mergeBlockFormat(block);
    // Frame margins are whole pixels.
    const double shift = std::round(lineBoxOf(_style).baseline - fixedLineBaseline(text, font, line));
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setTopMargin(shift);
    frame.setBottomMargin(-shift);
    document->rootFrame()->setFrameFormat(frame);
  }
}

int SelectableText::heightForWidth(int width) const {
  if (width != _measuredWidth) {
    QTextDocument copy;
    fill(&copy, shownText(width));
    copy.setTextWidth(width);
    _measuredWidth = width;
    // Qt lays lines out in 64ths of a pixel: 2 x 20 may come back a 64th over.
    _measuredHeight = ceilPixels(copy.size().height() - 1.0 / 32);
  }
  return _measuredHeight;
}

QSize SelectableText::sizeHint() const {
  QTextDocument copy;
  fill(&copy, shownText(std::numeric_limits<double>::infinity()));
  copy.setTextWidth(-1);
  const int width = ceilPixels(copy.idealWidth());
  return QSize(width, heightForWidth(width));
}

QSize SelectableText::minimumSizeHint() const { return QSize(0, ceilPixels(lineHeight())); }

void SelectableText::resizeEvent(QResizeEvent *event) {
  QTextEdit::resizeEvent(event);
  // A path that fits or no longer fits the new width breaks elsewhere.
  if (shownText(viewport()->width()) != _shown)
    showFor(viewport()->width());
  // Sized to its document, it has nothing to scroll to.
  verticalScrollBar()->setValue(0);
}

QString SelectableText::plainText() const {
  QString plain;
  plain.reserve(_shown.size());
  for (const QChar c : _shown)
    if (!isPathBreakMark(c))
      plain += plainOf(c);
  return plain;
}

int SelectableText::documentPosition(int plainOffset) const {
  int kept = 0;
  for (qsizetype i = 0; i < _shown.size(); ++i) {
    if (isPathBreakMark(_shown.at(i)))
      continue;
    if (kept == plainOffset)
      return int(i);
    ++kept;
  }
  return int(_shown.size());
}

int SelectableText::plainOffset(int documentPosition) const {
  int kept = 0;
  for (qsizetype i = 0; i < std::min<qsizetype>(documentPosition, _shown.size()); ++i)
    if (!isPathBreakMark(_shown.at(i)))
      ++kept;
  return kept;
}

QMimeData *SelectableText::createMimeDataFromSelection() const {
  auto *data = new QMimeData;
  // No-break spaces (a command's quoted ones) go as the spaces they stand for.
  data->setText(withoutPathBreaks(textCursor().selection().toPlainText()).replace(QChar::Nbsp, QLatin1Char(' ')));
  return data;
}

void SelectableText::wheelEvent(QWheelEvent *event) { event->ignore(); }

void SelectableText::contextMenuEvent(QContextMenuEvent *event) {
  // Not the toolkit's own menu: the kit's, when the owner offers one.
  if (!_onContextMenu)
    return event->ignore();
  event->accept();
  _onContextMenu(event->globalPos());
}

KestContextMenu *withTextMenu(SelectableText *text) {
  auto item = [text](bool enabled, QString label, void (QTextEdit::*action)()) {
    auto *entry = new KestContextMenuItem({.enabled = enabled}, new KestText({.text = label}));
    entry->setOnPressed([text, action] { (text->*action)(); });
    return entry;
  };
  // Made each time the panel is built, so Copy sees the selection of the
  // moment.
  const KestMenuItems items{
      [text, item] {
        return item(text->textCursor().hasSelection(),
                    KestLocalizations::of(text, false)->input().copy(), &QTextEdit::copy);
      },
      [text, item] {
        return item(true, KestLocalizations::of(text, false)->input().selectAll(),
                    &QTextEdit::selectAll);
      },
  };
  // The menu leaves the focus with the text, so its selection stays.
  auto *menu =
      new KestContextMenu(text, items, {.anchor = KestGlobalAnchor(Offset{}), .focusable = false});
  text->setOnContextMenu([menu, items](QPoint globalPos) {
    const KestOverlay *overlay = KestOverlay::of(menu);
    if (!overlay)
      return;
    const QPoint at = overlay->root()->mapFromGlobal(globalPos);
    menu->setAnchor(KestGlobalAnchor(Offset{double(at.x()), double(at.y())}));
    // A panel still fading out is reused: its entries are made again.
    menu->setItems(items);
    menu->controller()->show();
  });
  return menu;
}

} // namespace tarnwick

#include "moc_selectable_text_p.cpp"
