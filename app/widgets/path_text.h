#pragma once

// File paths ("/…" or "~/…") in running text wrap as a whole: a path that
// fits on a line keeps to one line, and a longer one breaks only before a
// separator, the rest going on the next line. Qt alone would break after
// every "/", leaving "~/" or "(/" at the end of a line.

#include "kest/src/utils/text.h"

#include <QFont>
#include <QString>
#include <QStringList>

namespace tarnwick {

// `text` with invisible marks that allow a break in its paths only where
// the rule above does, for lines `lineWidth` wide in `font`.
QString withPathBreaks(const QString &text, const QFont &font, double lineWidth);
// The text without those marks, as the user copies it.
QString withoutPathBreaks(QString text);
// Whether `c` is one of those marks.
bool isPathBreakMark(QChar c);
// Each line of a laid-out paragraph, without the marks.
QStringList lineTexts(const kest::TextLayout &laid);

// Kit text whose paths wrap that way; its props keep the plain text. It
// draws no decoration on wrapped lines.
class PathText : public kest::KestText {
  Q_OBJECT
public:
  explicit PathText(Props props = {}, QWidget *parent = nullptr) : KestText(std::move(props), parent) {}

  int heightForWidth(int width) const override;
  // The lines as painted at the current width.
  QStringList lines() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  kest::TextLayout laidOut(double width) const;
};

} // namespace tarnwick
