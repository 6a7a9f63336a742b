#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/text_style.h"

#include <QTextEdit>

#include <functional>
#include <optional>

namespace kest {
class KestContextMenu;
}

namespace tarnwick {

// Read-only text the user selects with the mouse and copies: a frameless
// text view sized to its document, so it never scrolls itself. Every line
// keeps the kit style's line height (size x height, 14 x 1.2 when the style
// names neither), the glyphs centred in it as the kit centres them; a
// QLabel would ignore the line height. Its file paths wrap whole, as
// PathText's do. Assistive technology reads the plain text, without the
// marks that place the breaks, and its offsets are the plain text's.
class SelectableText : public QTextEdit {
  Q_OBJECT
public:
  explicit SelectableText(QWidget *parent = nullptr);

  const QString &text() const { return _text; }
  void setText(const QString &text);
  // A fully resolved kit style (colour included) and the selection fill.
  void setLook(const kest::TextStyle &style, kest::Color selection);
  const kest::TextStyle &style() const { return _style; }
  // The height of one line.
  double lineHeight() const;
  static double lineHeightOf(const kest::TextStyle &style);

  // The text as it reads and copies: the shown text without its marks.
  QString plainText() const;
  // Where a place of the plain text is in the document, and back.
  int documentPosition(int plainOffset) const;
  int plainOffset(int documentPosition) const;

  // Where the user asked for a context menu (global coordinates).
  void setOnContextMenu(std::function<void(QPoint)> onContextMenu) {
    _onContextMenu = std::move(onContextMenu);
  }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

protected:
  void resizeEvent(QResizeEvent *event) override;
  // The view never scrolls: the wheel belongs to what holds it.
  void wheelEvent(QWheelEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  // What is copied leaves out the marks that place the line breaks.
  QMimeData *createMimeDataFromSelection() const override;
  void scrollContentsBy(int, int) override {}

private:
  void rebuild();
  // The text as the document holds it for lines `width` wide: its paths
  // wrap whole (path_text.h).
  QString shownText(double width) const;
  void showFor(double width);
  void fill(QTextDocument *document, const QString &text) const;
  QString _text;
  QString _shown;
  kest::TextStyle _style;
  std::optional<kest::Color> _selection;
  std::function<void(QPoint)> _onContextMenu;
  mutable int _measuredWidth = -1;
  mutable int _measuredHeight = 0;
};

// The text inside the kit's context menu, opened where the user asks for
// it, with the kit's Copy (while something is selected) and Select All.
kest::KestContextMenu *withTextMenu(SelectableText *text);

} // namespace tarnwick
