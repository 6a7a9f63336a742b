/*
 * Drives InteractiveTerminalView over a real TerminalModel and checks the traffic both ways. Text
 * written to the model is read back as sampled pixels, accessible text, a selection or a scroll
 * position, while keys, pastes and input method text sent to the view are read back as bytes
 * through the model's onOutput. The fixture gives every test a fresh model and host, and needs an
 * active window because focus, and with it the cursor, depends on that. TerminalScreenText, which
 * turns successive readings of a model into edits, is tested without a view.
 */
#include "app/ui/terminal/interactive_terminal_view.h"
#include "app/ui/terminal/terminal_screen_text.h"

#include "app/theme/app_theme.h"
#include "kest/src/utils/focus_scope.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using kest::test::KitHost;
using kest::test::probe;

// The range is half open, and the last line ends in a line break too, so the cursor is left on an
// empty row: lines(0, 30) gives thirty lines and a blank one for the cursor.
QString lines(int from, int to) {
  QString text;
  for (int i = from; i < to; ++i)
    text += QStringLiteral("line %1\r\n").arg(i);
  return text;
}

// Records the keys that leave the view.
class Parent : public QWidget {
public:
  using QWidget::QWidget;
  // Qt offers a key press to the parent widget when the focused child ignores it, so this holds
  // just what the view declined, in order.
  QList<int> keys;

protected:
  // The event stays accepted and the base class is not called, so a recorded key goes no further
  // up to the host.
  void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

// A shown, active host with a focused view over a recorded model.
class TerminalView : public ::testing::Test {
protected:
  // The order matters: the view needs the parent with its focus scope, and the sibling is made
  // after the view so that Tab has somewhere to go. Focus is checked last, since Qt reports a
  // focus widget only while a window of the application is active.
  void SetUp() override {
    model.onOutput = [this](const QByteArray &bytes) { written += bytes; };
    parent = new Parent(&host);
    parent->setGeometry(host.rect());
    new kest::KestFocusScope(parent);
    view = new InteractiveTerminalView(&model, {.autofocus = true}, parent);
    view->setGeometry(0, 0, 400, 200);
    other = new QWidget(parent);
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(0, 210, 10, 10);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    ASSERT_EQ(QApplication::focusWidget(), view);
  }
  // The middle of a cell is where a pixel probe is least disturbed by its neighbours: column 2
  // gives the padding plus 2.5 cell widths.
  QPointF cellCentre(int column, int row) const {
    const QSizeF cell = InteractiveTerminalView::cellSize();
    return {InteractiveTerminalView::kPadding + (column + 0.5) * cell.width(),
            InteractiveTerminalView::kPadding + (row + 0.5) * cell.height()};
  }
  // A point at the left boundary of a column, for mouse positions that mean a gap between
  // characters. The 0.2 leans into the column before the point is rounded to whole pixels.
  QPoint cellEdge(int column, int row) const {
    const QSizeF cell = InteractiveTerminalView::cellSize();
    return QPointF(InteractiveTerminalView::kPadding + column * cell.width() + 0.2,
                   InteractiveTerminalView::kPadding + (row + 0.5) * cell.height())
        .toPoint();
  }
  QImage render() { return host.render(1); }

  // Declared before the host and so destroyed after it: the host owns the view, which was given a
  // pointer to this model.
  TerminalModel model;
  KitHost host{buildLightTheme(), QSize(420, 240)};
  Parent *parent = nullptr;
  InteractiveTerminalView *view = nullptr;
  QWidget *other = nullptr;
  QByteArray written;
};

// A view made inside a shown window is hidden until its layout shows it; a
// grab of the window meanwhile sends it the resize to a widget's default
// size. The model keeps its grid until the view shows: libvterm does not
// rewrap, so a narrow grid would cut what the model already holds.
TEST(TerminalViewGrid, AViewNotShownYetLeavesTheModelsGridAlone) {
  KitHost host(buildLightTheme(), QSize(800, 500));
  host.show();
  TerminalModel model;
  model.write(QStringLiteral("$ brevix cloud launch\r\n"));
  // Taken before the view exists, so the later comparison shows whether merely creating and
  // grabbing the view changed the grid.
  const int columns = model.columns();
  auto *view = new InteractiveTerminalView(&model, {}, &host);
  view->setFixedHeight(380);
  // The grab makes Qt deliver pending resizes to children that are still hidden. The host is
  // already shown, so the new view stays hidden until show() is called on it.
  host.grab();
  EXPECT_EQ(model.columns(), columns);
  view->setGeometry(0, 0, 760, 380);
  view->show();
  EXPECT_EQ(model.columns(), InteractiveTerminalView::gridFor(view->size()).width());
  // The command has 21 characters. A child widget is 100 pixels wide by default, which leaves 84
  // inside the padding and so fewer than 17 columns at over 5 pixels each; a model shrunk to that
  // would have lost the end of the line.
  EXPECT_EQ(model.lineText(0), "$ brevix cloud launch");
}

TEST(TerminalViewGrid, WholeCellsInsideThePaddingAndAtLeastTheModelsLeast) {
  const QSizeF cell(7.5, 14.4);
  struct Case {
    QSize area;
    QSize grid;
  };
  // The 16 is the padding of both sides together. What remains is divided by the cell and rounded
  // down: 816 - 16 = 800 over 7.5 gives 106 columns, and 376 - 16 = 360 over 14.4 gives 25 rows.
  // One pixel less than ten cells gives nine, and an area without room still gives 2 by 1.
  for (const Case &c : {Case{{16, 16}, {2, 1}}, Case{{0, 0}, {2, 1}}, Case{{16 + 8, 16 + 15}, {2, 1}},
                        Case{{16 + 75, 16 + 144}, {10, 10}}, Case{{16 + 74, 16 + 143}, {9, 9}},
                        Case{{816, 376}, {106, 25}}})
    EXPECT_EQ(InteractiveTerminalView::gridFor(c.area, cell), c.grid) << c.area.width() << "x" << c.area.height();
  const QSizeF real = InteractiveTerminalView::cellSize();
  EXPECT_DOUBLE_EQ(real.height(), 1.2 * 12);
  EXPECT_GT(real.width(), 5);
}

TEST_F(TerminalView, ItDrawsInTheKitsMonoFace) {
  // QFontInfo tells which font was really matched, where QFont would just repeat the requested
  // family, so a substituted face fails here.
  EXPECT_EQ(QFontInfo(InteractiveTerminalView::terminalFont()).family(), kest::monoFontFamily());
}

TEST_F(TerminalView, ItIsATerminalToAssistiveTechnology) {
  QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(a11y, nullptr);
  EXPECT_EQ(a11y->role(), QAccessible::Terminal);
  EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Terminal"));
}

QString allText(QAccessibleTextInterface *text) { return text->text(0, text->characterCount()); }

TEST_F(TerminalView, ItsLinesAndTheCursorAreReadThroughTheTextInterface) {
  // The prompt is 15 characters and three blanks follow, which puts the cursor in column 18; the
  // two backspaces bring it to column 16. One blank therefore lies before the cursor and two after
  // it, and the reading must keep the first and drop the others.
  model.write(u"\x1b[2m$ brevix cloud launch\x1b[0m\r\n? Project name:   \b\b");
  QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(view)->textInterface();
  ASSERT_NE(text, nullptr);
  // The prompt keeps the blank the answer goes after; the empty rows below
  // are no text.
  const QString shown = QStringLiteral("$ brevix cloud launch\n? Project name: ");
  EXPECT_EQ(allText(text), shown);
  // The first line has 21 characters, its line break one and the prompt 16, so the cursor's offset
  // is 38, just past the last character.
  EXPECT_EQ(text->cursorPosition(), shown.size());
  int start = -1, end = -1;
  EXPECT_EQ(text->textAtOffset(shown.size() - 1, QAccessible::LineBoundary, &start, &end),
            QStringLiteral("? Project name: "));
  // The second line starts at offset 22. The line returned carries no line break of its own.
  EXPECT_EQ(start, shown.indexOf(QLatin1Char('?')));
  // The caret's character is the cursor's cell on the screen, and back.
  const QRect caret = text->characterRect(text->cursorPosition());
  EXPECT_TRUE(caret.contains(view->mapToGlobal(cellCentre(16, 1).toPoint()))) << caret.x() << "," << caret.y();
  EXPECT_FALSE(caret.contains(view->mapToGlobal(cellCentre(15, 1).toPoint())));
  // Row 0 starts at offset 0, so here the offset equals the column.
  EXPECT_EQ(text->offsetAtPoint(view->mapToGlobal(cellCentre(2, 0).toPoint())), 2);

  // The answer and more lines than the screen holds: the scroll-back is read too.
  model.write(u"shop\r\n");
  model.write(lines(0, 30));
  QStringList expected{QStringLiteral("$ brevix cloud launch"), QStringLiteral("? Project name: shop")};
  for (int i = 0; i < 30; ++i)
    expected << QStringLiteral("line %1").arg(i);
  // The cursor's row counts as text although it is empty, which is why the expected text ends in a
  // line break and the cursor's offset equals the character count.
  expected << QString();
  EXPECT_GT(model.scrollbackLineCount(), 0);
  EXPECT_EQ(allText(text), expected.join(QLatin1Char('\n')));
  EXPECT_EQ(text->cursorPosition(), text->characterCount());
}

// Applies the edits of a reading to the text before it.
QString edited(QString text, const std::vector<TerminalScreenText::Change> &changes) {
  // The edits are applied in sequence, so a position refers to the text as the edits before it
  // left it, not to the original. The removed text is compared first, to catch an edit that has
  // the right length at the wrong place.
  for (const TerminalScreenText::Change &c : changes) {
    EXPECT_EQ(text.mid(c.position, c.removed.size()), c.removed);
    text.replace(c.position, c.removed.size(), c.inserted);
  }
  return text;
}

TEST(TerminalScreenTextEdits, OutputBetweenTwoReadingsIsOneEditThatLeadsFromOneTextToTheNext) {
  using Change = TerminalScreenText::Change;
  // Five lines of scroll-back and four rows let the model keep nine lines, few enough for one step
  // to push the front out.
  TerminalModel model(5);
  model.resize(40, 4);
  TerminalScreenText spoken;
  model.write(u"$ brevix cloud launch\r\n");
  EXPECT_TRUE(spoken.read(model).empty()) << "the first reading tells nothing";
  struct Step {
    const char *what;
    QString output;
    std::vector<Change> changes; // empty: only checked to lead to the new text
    bool frontDropped = false;
  };
  // The positions add up from the start of the text. The command and its break take 22 characters;
  // "Uploading", a break and "Done" add 14, giving 36. The prompt line then starts at 37 and its
  // "(" is followed by offset 51, where "Y/n" becomes "y/N". The equal ends of the rewritten line
  // are left out of the edit.
  const Step steps[] = {
      // A tool that prints a byte at a time: one edit for all of it.
      {"bytes", QStringLiteral("Uploading\r\n\x1b[32mDone\x1b[0m"), {{22, {}, QStringLiteral("Uploading\nDone")}}},
      {"a prompt", QStringLiteral("\r\n? Keep going (Y/n) "), {{36, {}, QStringLiteral("\n? Keep going (Y/n) ")}}},
      {"a line rewritten", QStringLiteral("\r\x1b[K? Keep going (y/N) "), {{51, QStringLiteral("Y/n"), QStringLiteral("y/N")}}},
      // The five lines of scroll-back overflow: the front goes first.
      {"lines dropped", lines(0, 12), {}, true},
      {"the alternate screen", QStringLiteral("\x1b[?1049h\x1b[Hmenu"), {}},
      {"back from it", QStringLiteral("\x1b[?1049l"), {}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    const QString before = spoken.text();
    // The output goes in one UTF-16 unit at a time, so escape sequences are split between writes,
    // while the text is read once after the whole step. The states in between, such as the erased
    // line, must not show up as edits.
    for (const QChar c : step.output)
      model.write(QStringView(&c, 1));
    const std::vector<Change> changes = spoken.read(model);
    if (!step.changes.empty()) {
      EXPECT_EQ(changes, step.changes);
    }
    ASSERT_FALSE(changes.empty());
    if (step.frontDropped) {
      EXPECT_EQ(changes.size(), 2u);
      EXPECT_EQ(changes[0].position, 0);
      EXPECT_TRUE(changes[0].inserted.isEmpty());
      EXPECT_TRUE(changes[0].removed.startsWith(QStringLiteral("$ brevix cloud launch\n")));
    }
    // Checks the steps without a listed edit as well: replaying the changes on the old text must
    // give the new one, whatever way they were split.
    EXPECT_EQ(edited(before, changes), spoken.text());
    EXPECT_EQ(spoken.offsetOf(model, model.cursor().position), spoken.cursorOffset());
  }
  // The dropped lines left the text first; it starts at the oldest line kept.
  EXPECT_EQ(spoken.text().section(QLatin1Char('\n'), 0, 0), model.lineText(0));
  EXPECT_TRUE(spoken.read(model).empty()) << "nothing new, nothing to tell";
}

TEST_F(TerminalView, TheModelTakesTheViewsGridOnlyWhenItChanges) {
  QList<QSize> resizes;
  // Set after SetUp has shown the view, so the view's first resize of the model is not counted.
  model.onResize = [&](int c, int r, int, int) { resizes << QSize(c, r); };
  const QSize grid = InteractiveTerminalView::gridFor(view->size());
  EXPECT_EQ(QSize(model.columns(), model.rows()), grid);
  view->resize(view->width() + 1, view->height());
  view->resize(view->width() + 200, view->height() + 100);
  // One pixel more completes no further column, so the first resize stays silent and the single
  // entry comes from the second.
  ASSERT_EQ(resizes.size(), 1);
  EXPECT_EQ(resizes[0], InteractiveTerminalView::gridFor(view->size()));
}

TEST_F(TerminalView, AThemeSwitchRecoloursWhatIsShown) {
  // Blanks on a red background give a cell of plain colour without a glyph. Nothing is written
  // between the two renders, so the colour index must be resolved against the theme when painting,
  // not when the text arrives.
  model.write(u"\x1b[41m    \x1b[0m");
  EXPECT_EQ(probe(render(), cellCentre(1, 0)), QColor(0xDC, 0x26, 0x26));
  host.theme()->setData(buildDarkTheme());
  EXPECT_EQ(probe(render(), cellCentre(1, 0)), QColor(0xEF, 0x44, 0x44));
}

TEST_F(TerminalView, FaintTextIsPaintedHalfWayToTheBackground) {
  // Full blocks, faint then not, in both themes; the cursor is elsewhere.
  model.write(u"\x1b[2m\u2588\u2588\x1b[22m \u2588\u2588\r\n");
  // The faint blocks fill columns 0 and 1 and the normal ones columns 3 and 4, with a blank
  // between. A full block covers its cell, so a probe of columns 1 and 4 reads the text colour
  // itself, not an antialiased edge.
  for (const auto &[data, scheme] : {std::pair{buildLightTheme(), lightColorScheme()},
                                     std::pair{buildDarkTheme(), darkColorScheme()}}) {
    host.theme()->setData(data);
    const QImage image = render();
    const kest::Color background = scheme->background(), ink = scheme->foreground();
    const auto near = [](QColor got, kest::Color want) {
      return std::abs(got.red() - want.red()) <= 3 && std::abs(got.green() - want.green()) <= 3 &&
             std::abs(got.blue() - want.blue()) <= 3;
    };
    EXPECT_TRUE(near(probe(image, cellCentre(4, 0)), ink)) << probe(image, cellCentre(4, 0)).name().toStdString();
    const QColor faint = probe(image, cellCentre(1, 0));
    EXPECT_TRUE(near(faint, kest::Color::lerp(background, ink, 0.5))) << faint.name().toStdString();
  }
}

TEST_F(TerminalView, KeysGoToTheProgramShortcutsAndEscapeDoNot) {
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QByteArray bytes;
  };
  // Ctrl+C must reach the program as byte 3, the control code for the third letter. Tab counts as
  // input too, so the focus has to stay on the view, and both paste shortcuts send the clipboard's
  // text instead of a control code.
  for (const Case &c : {Case{Qt::Key_C, Qt::ControlModifier, "\x03"}, Case{Qt::Key_Tab, {}, "\t"},
                        Case{Qt::Key_V, Qt::ControlModifier, "pasted"},
                        Case{Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, "pasted"},
                        Case{Qt::Key_A, {}, "a"}, Case{Qt::Key_Escape, {}, ""}}) {
    written.clear();
    QTest::keyClick(view, c.key, c.modifiers);
    EXPECT_EQ(written, c.bytes) << c.key;
    EXPECT_EQ(QApplication::focusWidget(), view) << c.key;
  }
  // Escape went on to the parent (the dialog), nothing else did.
  parent->keys.removeIf([](int key) { return key == Qt::Key_Control || key == Qt::Key_Shift; });
  // QTest sends presses of the modifier keys themselves for a shortcut, and those reach the parent
  // as well, so they are removed before the comparison.
  EXPECT_EQ(parent->keys, QList<int>{Qt::Key_Escape});

  written.clear();
  view->setReadOnly(true);
  QTest::keyClick(view, Qt::Key_A);
  QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_EQ(written, QByteArray());
  // Read-only, Tab is the scope's again.
  EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(TerminalView, CommittedInputMethodTextIsTyped) {
  QInputMethodEvent event;
  // Composed text arrives in an input method event instead of a key press. The three characters
  // become five bytes, since each accented letter takes two in UTF-8.
  event.setCommitString(QStringLiteral("\u00e9t\u00e9"));
  QApplication::sendEvent(view, &event);
  EXPECT_EQ(written, QStringLiteral("\u00e9t\u00e9").toUtf8());
}

TEST_F(TerminalView, ADragSelectsAndCopyTakesTheSelection) {
  model.write(u"hello world\r\nsecond line");
  // The drag runs from the gap before column 6 to the gap before column 11, so columns 6 to 10 are
  // selected and the end column is left out.
  QTest::mousePress(view, Qt::LeftButton, {}, cellEdge(6, 0));
  QTest::mouseMove(view, cellEdge(11, 0));
  QTest::mouseRelease(view, Qt::LeftButton, {}, cellEdge(11, 0));
  EXPECT_EQ(view->selectedText(), QStringLiteral("world"));
  // A click with Shift keeps the start of the earlier selection and moves its end. The first row
  // contributes its text without the blank cells to its right, and six columns of the second give
  // "second".
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, cellEdge(6, 1));
  EXPECT_EQ(view->selectedText(), QStringLiteral("world\nsecond"));
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("world\nsecond"));
  // With Shift held, the copy shortcut must not also send the program byte 3.
  EXPECT_EQ(written, QByteArray());
  // Read-only still copies.
  view->setReadOnly(true);
  // Cleared so that the text checked below can come only from the second copy.
  QApplication::clipboard()->clear();
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("world\nsecond"));
  EXPECT_EQ(view->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(TerminalView, TheWheelScrollsBackAndOutputLeavesTheViewWhereItIs) {
  // A limit of 60 lines is soon reached, so later output has to drop old lines while the view is
  // scrolled back.
  TerminalModel small(60);
  auto *scrolled = new InteractiveTerminalView(&small, {}, parent);
  scrolled->setGeometry(view->geometry());
  scrolled->show();
  small.write(lines(0, 100));
  ASSERT_EQ(small.scrollbackLineCount(), 60);
  // An angle delta of 240 is two notches of 120, and the six lines expected make three lines a
  // notch.
  QWheelEvent up(cellCentre(2, 2), scrolled->mapToGlobal(cellCentre(2, 2)), {}, {0, 240}, Qt::NoButton, {},
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(scrolled, &up);
  EXPECT_EQ(scrolled->scrolledBack(), 6);
  // The line at the top stays the top line while output drops old lines.
  const int top = small.scrollbackLineCount() - scrolled->scrolledBack();
  const QString text = small.lineText(top);
  QTest::mousePress(scrolled, Qt::LeftButton, {}, cellEdge(0, 0));
  QTest::mouseMove(scrolled, cellEdge(4, 0));
  QTest::mouseRelease(scrolled, Qt::LeftButton, {}, cellEdge(4, 0));
  // Three new lines push three old ones out of the full scroll-back. The same text now has a
  // number lower by three, so the view has to be nine lines back, 60 - 9 = 51, to keep it at the
  // top.
  small.write(lines(100, 103));
  EXPECT_EQ(small.lineText(small.scrollbackLineCount() - scrolled->scrolledBack()), text);
  EXPECT_EQ(scrolled->selectedText(), text.left(4));
  // A key for the program returns to the bottom.
  QTest::keyClick(scrolled, Qt::Key_X);
  EXPECT_EQ(scrolled->scrolledBack(), 0);
  // The alternate screen has no scroll-back to move through.
  small.write(u"\x1b[?1049h");
  QApplication::sendEvent(scrolled, &up);
  EXPECT_EQ(scrolled->scrolledBack(), 0);
}

TEST_F(TerminalView, TheCursorShowsOnlyWithTheFocusAndTheProgramsSayWhileItTakesInput) {
  // Two characters leave the cursor on the empty column 2, so the probe there reads either the
  // cursor's block or the bare background.
  model.write(u"ab");
  const QPointF at = cellCentre(2, 0);
  const QColor cursor = kest::toQColor(lightColorScheme()->foreground());
  const QColor background = kest::toQColor(lightColorScheme()->background());
  EXPECT_EQ(probe(render(), at), cursor);
  other->setFocus();
  EXPECT_EQ(probe(render(), at), background);
  view->setFocus();
  view->setReadOnly(true); // the program ended
  EXPECT_EQ(probe(render(), at), background);
  view->setReadOnly(false);
  EXPECT_EQ(probe(render(), at), cursor);
  // This sequence is the program's request to hide the cursor, and it must win although the view
  // has the focus and takes input.
  model.write(u"\x1b[?25l");
  EXPECT_EQ(probe(render(), at), background);
}

TEST(TerminalViewShots, ColouredOutputInAFrame) {
  // One model serves the views of both themes, so it is filled once and outlives the hosts that
  // the screenshots make.
  TerminalModel model;
  // Output as the publish tool prints it, in each colour and style the view draws.
  model.write(u"\x1b[2m$ brevix cloud launch\x1b[0m\r\n"
              u"\x1b[1mDeploying\x1b[0m project \x1b[36mshop\x1b[0m to \x1b[38;2;200;100;250mBrevix Cloud\x1b[0m\r\n"
              u"\x1b[32m\u2714\x1b[0m Uploaded 12 files  \x1b[33mwarning:\x1b[0m slow link\r\n"
              u"\x1b[31merror:\x1b[0m upload timed out, \x1b[4mretrying\x1b[0m\r\n"
              u"\x1b[44;97m BUILD \x1b[0m version \x1b[9m7\x1b[0m \x1b[7m 8 \x1b[0m \x1b[38;5;208mcompiling the server\x1b[0m\r\n"
              u"? Keep version 7 running until 8 is up? (Y/n) ");
  const auto shots = kest::test::screenshots(
      "terminal-view", QSize(460, 200),
      [&](KitHost &host) {
        auto *view = new InteractiveTerminalView(&model, {.framed = true}, &host);
        view->setGeometry(10, 10, 440, 180);
      },
      [](KitHost &host) { host.findChild<InteractiveTerminalView *>()->setFocus(); },
      {buildLightTheme(), buildDarkTheme()});
  // The frame's border colour, over the terminal's background, on the left
  // edge midway down.
  for (const auto &[brightness, scheme] : {std::pair{kest::Brightness::light, lightColorScheme()},
                                           std::pair{kest::Brightness::dark, darkColorScheme()}}) {
    // The border colour may be translucent. Mixing its opaque form into the background by its
    // opacity gives the colour that ends up on screen.
    const kest::Color border = scheme->border();
    const kest::Color expected =
        kest::Color::lerp(scheme->background(), border.withAlpha(255), border.opacity());
    // The view starts at x = 10, so 10.5 is the middle of its first pixel column, and y = 100 is
    // half of its 180 pixels below its top at 10.
    const QColor got = probe(shots.at(brightness, 1), QPointF(10.5, 100));
    EXPECT_NEAR(got.red(), expected.red(), 2);
    EXPECT_NEAR(got.green(), expected.green(), 2);
    EXPECT_NEAR(got.blue(), expected.blue(), 2);
  }
}

} // namespace
} // namespace tarnwick
