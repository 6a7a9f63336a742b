/*
 * Checks how texts with file paths wrap: a path that fits a full line moves there whole, and a
 * longer one breaks before a separator. The breaks come from invisible marks that withPathBreaks
 * adds for a given font and width and withoutPathBreaks removes. The first tests work on these
 * functions alone; the later ones check that PathText and SelectableText wrap the same way but
 * give the plain text to properties, clipboard and screen readers. Widths are measured from the
 * font, so each case sits just at the edge it is about.
 */
#include "app/widgets/path_text.h"

#include "app/theme/app_theme.h"
#include "tests/app/widgets/shown_lines.h"
#include "tests/app/widgets/studio_host.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick {
namespace {

// Shared by the measuring helpers and the widgets that are given this style. A width computed with
// advance() would not suit a widget with another font.
const kest::TextStyle kStyle{.fontSize = 14.0, .fontFamily = QStringLiteral("Inter")};

// Works on its own copy of the list. Spaces left where a line broke are dropped, so expected
// strings need not spell them out.
QStringList trimmed(QStringList lines) {
  for (QString &line : lines)
    line = line.trimmed();
  return lines;
}

// The lines joined by "|", trimmed.
std::string wrapped(const QString &text, double width) {
  // The same width goes to both calls because the marks are chosen for one width; measuring at
  // another could break elsewhere.
  return trimmed(lineTexts(kest::measureText(withPathBreaks(text, kest::toQFont(kStyle), width), kStyle, width)))
      .join('|')
      .toStdString();
}

double advance(const QString &text) { return QFontMetricsF(kest::toQFont(kStyle)).horizontalAdvance(text); }

TEST(PathBreaks, APathThatFitsAFullLineMovesThereWhole) {
  // In "home" the first line has room for "moves from ~/" and one pixel more, so a break after the
  // slash would be possible, yet the path must move down whole. The other two widths hold the path
  // and its punctuation plus 4 pixels, so brackets, comma or full stop must travel with it, and a
  // hyphen must not split it.
  const struct {
    const char *name;
    QString text;
    double width; // where Qt alone would break right after the first "/"
    std::string lines;
  } cases[] = {
      {"home", "moves from ~/Downloads", advance("moves from ~/") + 1, "moves from|~/Downloads"},
      {"bracketed", "directory (/tmp/.mount_Tarnwick/usr).", advance("(/tmp/.mount_Tarnwick/usr).") + 4,
       "directory|(/tmp/.mount_Tarnwick/usr)."},
      {"hyphen", "is now at ~/AppImages/Tarnwick-x86_64.AppImage.",
       advance("~/AppImages/Tarnwick-x86_64.AppImage.") + 4, "is now at|~/AppImages/Tarnwick-x86_64.AppImage."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrapped(c.text, c.width), c.lines);
  }
}

TEST(PathBreaks, ALongerPathBreaksBeforeASeparator) {
  const QString text = "at ~/AppImages/Tarnwick/builds/nightly/Tarnwick.AppImage";
  // The first line has room up to "Tarnwick" and 4 pixels more, too little for "/builds", so the
  // break must fall before that slash.
  const QStringList lines = QString::fromStdString(wrapped(text, advance("at ~/AppImages/Tarnwick") + 4)).split('|');
  // Fewer lines would mean the path was not broken twice, and the checks below would prove little.
  ASSERT_GE(lines.size(), 3) << lines.join('|').toStdString();
  EXPECT_EQ(lines.first(), "at ~/AppImages/Tarnwick");
  for (qsizetype i = 1; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i].startsWith('/')) << lines.join('|').toStdString();
  // Nothing may be lost at the breaks. Trimming drops the space if a line ends after "at", so it
  // is put back before comparing.
  EXPECT_EQ(lines.join("").replace("at~", "at ~"), text);
}

TEST(PathBreaks, OnlyPathsAreMarkedAndTheMarksCopyAsNothing) {
  const QFont font = kest::toQFont(kStyle);
  // A narrow, a wide and an unlimited width: paths get marks in all three, even where no wrapping
  // is needed.
  for (const double width : {40.0, 400.0, std::numeric_limits<double>::infinity()}) {
    const QString text = "the file moves from ~/Downloads to (/tmp/x-y), either/or.";
    EXPECT_NE(withPathBreaks(text, font, width), text);
    EXPECT_EQ(withoutPathBreaks(withPathBreaks(text, font, width)), text);
    // A slash between words does not make a path, so this text must come back unchanged.
    EXPECT_EQ(withPathBreaks("either/or and a/b", font, width), "either/or and a/b");
  }
}

TEST(PathText, KeepsThePlainTextAndWrapsItsPathsWhole) {
  test::StudioScene scene;
  auto *text = new PathText({.text = "The file stays at ~/AppImages/Tarnwick-x86_64.AppImage, and more."}, &scene.host);
  text->setStyle(kStyle);
  // int() cuts off the fraction and the 4 pixels make up for it, so the path and its comma surely
  // fit on one line.
  const int width = int(advance("~/AppImages/Tarnwick-x86_64.AppImage,")) + 4;
  // The style must be set before this line, as the height depends on the font.
  kest::KestWidget::placeBox(text, QRect(0, 0, width, text->heightForWidth(width)));
  scene.start();
  EXPECT_EQ(text->props().text, "The file stays at ~/AppImages/Tarnwick-x86_64.AppImage, and more.");
  const QStringList lines = test::shownLines(text);
  EXPECT_EQ(lines.join('|'), "The file stays at|~/AppImages/Tarnwick-x86_64.AppImage,|and more.");
  // The height follows the lines really shown: three times the height of one line, rounded up to
  // whole pixels.
  EXPECT_EQ(text->heightForWidth(width), kest::ceilPixels(lines.size() * kest::measureText("X", text->resolvedStyle()).height));
}

TEST(SelectableTextPaths, WrapWholeAndCopyWithoutTheMarks) {
  test::StudioScene scene;
  const QString plain = "No such file or directory (/tmp/.mount_Tarnwick/usr/share/icons).";
  auto *text = new SelectableText(&scene.host);
  text->setLook(kStyle, kest::Color(0x4D3B82F6));
  text->setText(plain);
  // Room for the bracketed path with its full stop, so the path has to start a line of its own.
  const int width = int(advance("(/tmp/.mount_Tarnwick/usr/share/icons).")) + 4;
  text->setGeometry(0, 0, width, text->heightForWidth(width));
  scene.start();
  EXPECT_EQ(test::shownLines(text).join('|'), "No such file or directory|(/tmp/.mount_Tarnwick/usr/share/icons).");
  text->selectAll();
  text->copy();
  // The copied text is compared with the input, so a mark left in it would fail here although it
  // can't be seen.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), plain);
}

// Everything a screen reader reads of a wrapped text: its name, its value
// and the text interface, whole and by lines.
QStringList readings(QWidget *widget) {
  QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(widget);
  // The name must stay first in the list: the caller compares read[0] with the full text.
  QStringList read{a11y->text(QAccessible::Name), a11y->text(QAccessible::Value)};
  if (QAccessibleTextInterface *text = a11y->textInterface()) {
    read << text->text(0, text->characterCount());
    int start = 0, end = 0;
    // Moves on to the end of the line just read, but by at least one character. If end came back
    // as 0 at offset 0, the next offset would be 1, so the loop still finishes.
    for (int at = 0; at < text->characterCount(); at = std::max(end, at + 1))
      read << text->textAtOffset(at, QAccessible::LineBoundary, &start, &end);
  }
  return read;
}

TEST(WrappedTexts, AssistiveTechnologyReadsThePlainTextWithoutTheWrappingMarks) {
  test::StudioScene scene(buildLightTheme(), QSize(400, 300));
  const QString failure = "Copying the icons failed: No such file or directory (/tmp/.mount_Tarnwick/usr/share/icons).";
  auto *path = new PathText({.text = failure}, &scene.host);
  auto *selectable = new SelectableText(&scene.host);
  selectable->setLook(kStyle, kest::Color(0x4D3B82F6));
  selectable->setText(failure);
  // The list is typed as QWidget pointers because the two widgets have different classes.
  for (QWidget *text : std::initializer_list<QWidget *>{path, selectable})
    text->setGeometry(0, 0, 200, text->heightForWidth(200));
  scene.start();
  for (QWidget *text : std::initializer_list<QWidget *>{path, selectable}) {
    SCOPED_TRACE(text->metaObject()->className());
    // Wrapped on screen, with the marks that place the breaks.
    ASSERT_GT(test::shownLines(text).size(), 1);
    const QStringList read = readings(text);
    ASSERT_FALSE(read.isEmpty());
    EXPECT_EQ(read[0], failure);
    for (const QString &r : read)
      for (const QChar mark : {QChar(0x2060), QChar(0x200B)})
        EXPECT_FALSE(r.contains(mark)) << r.toStdString();
  }
  QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(selectable)->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(0, text->characterCount()), failure);
  // Offsets are the plain text's: selecting the path selects it on screen.
  const int from = int(failure.indexOf('/')), to = int(failure.indexOf(')'));
  text->setSelection(0, from, to);
  // The text cursor works on the text with the marks in it, so they are removed before comparing
  // with the plain substring.
  EXPECT_EQ(withoutPathBreaks(selectable->textCursor().selectedText()), failure.mid(from, to - from));
  // Starting at -1 makes the checks fail if selection() writes nothing. The offsets read back must
  // be the plain ones that were set.
  int start = -1, end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(start, from);
  EXPECT_EQ(end, to);
}

} // namespace
} // namespace tarnwick
