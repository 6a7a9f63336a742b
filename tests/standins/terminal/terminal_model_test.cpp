/*
 * Feeds program output, keys, pastes and resizes to a terminal model and reads back its cells,
 * line text, cursor and scroll-back counts. What the model sends out through its callbacks,
 * replies and size reports, is collected by a recorder. Line indices start at the oldest
 * scroll-back line still kept and run on through the screen, so index 0 is the top screen row only
 * while the scroll-back is empty. Table cases build a new model each, so no parser state or
 * attribute leaks from one into the next.
 */
#include "standins/terminal/terminal_model.h"

#include <gtest/gtest.h>


namespace tarnwick {
namespace {

// The callbacks capture this, so a recorder must stay where it was built, and the model must not
// call them after it is gone. Tests declare it after the model.
struct Recorder {
  explicit Recorder(TerminalModel &model) {
    model.onOutput = [this](const QByteArray &bytes) { output += bytes; };
    model.onResize = [this](int c, int r, int, int) { resizes.push_back({c, r}); };
  }
  QByteArray output;
  std::vector<std::pair<int, int>> resizes;
};

QString lines(int from, int to) {
  QString text;
  for (int i = from; i < to; ++i)
    text += QStringLiteral("line %1\r\n").arg(i);
  return text;
}

TEST(TerminalModelTest, StartsAt80By24AndEmitsChangedOncePerWrite) {
  TerminalModel model;
  int changed = 0;
  QObject::connect(&model, &TerminalModel::changed, &model, [&] { ++changed; });
  EXPECT_EQ(model.columns(), 80);
  EXPECT_EQ(model.rows(), 24);
  model.write(u"one\r\ntwo\r\n\x1b[2;3Hthree");
  model.write(u"");
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(model.lineText(0), QStringLiteral("one"));
  EXPECT_EQ(model.lineText(1), QStringLiteral("twthree"));
  EXPECT_EQ(model.cursor().position, (TerminalPosition{1, 7}));
}

TEST(TerminalModelTest, MalformedOutputShowsOneReplacementPerBadUnit) {
  const QString bad(QChar(0xFFFD));
  const QString face = QString::fromUcs4(U"\U0001F600", 1);
  // Bytes: each maximal ill-formed part is one replacement; a sequence split
  // across writes is one character.
  struct ByteCase {
    const char *what;
    std::vector<QByteArray> writes;
    QString shown;
  } byteCases[] = {
      {"overlong", {"a\xC0\x80" "b"}, "a" + bad + bad + "b"},
      {"encoded surrogate", {"\xED\xA0\x80."}, bad + bad + bad + "."},
      {"cut short", {"\xE2\x82" "A"}, bad + "A"},
      {"above U+10FFFF", {"\xF4\x90\x80\x80"}, bad + bad + bad + bad},
      {"stray bytes", {"\x80\xBF\xFE\xFF"}, bad + bad + bad + bad},
      {"split across writes", {"x\xF0\x9F", "\x98", "\x80y"}, "x" + face + "y"},
      {"split, then broken", {"\xE2\x82", "z"}, bad + "z"},
  };
  // C0 cannot start a sequence and 80 cannot stand alone, so the overlong pair gives two
  // replacements. E2 82 is a proper beginning, so it gives one when "A" cuts it short.
  for (const ByteCase &c : byteCases) {
    TerminalModel model;
    for (const QByteArray &bytes : c.writes)
      model.writeUtf8(bytes);
    EXPECT_EQ(model.lineText(0), c.shown) << c.what;
  }
  // Text: each unpaired surrogate is one replacement.
  struct TextCase {
    const char *what;
    QString written;
    QString shown;
  } textCases[] = {
      {"lone high", QStringLiteral("a") + QChar(0xD800) + "b", "a" + bad + "b"},
      {"lone low before a pair", QString(QChar(0xDC00)) + face, bad + face},
      {"high at the end", QStringLiteral("x") + QChar(0xD83D), "x" + bad},
      {"two highs", QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00), bad + face},
      {"C1 controls are dropped", QStringLiteral("a") + QChar(0x85) + QChar(0x9F) + "b", "ab"},
  };
  // Unlike a byte sequence split between writes, a high surrogate at the end of a text write is
  // not held back: its replacement shows at once. Of two highs before a low, only the second forms
  // a pair.
  for (const TextCase &c : textCases) {
    TerminalModel model;
    model.write(c.written);
    EXPECT_EQ(model.lineText(0), c.shown) << c.what;
  }
}

TEST(TerminalModelTest, ColoursStayIndicesOrRgb) {
  TerminalModel model;
  // Each colour takes its own parameters before the next attribute is read: 38;5;200 leaves 44 as
  // the background, and 38;2;1;2;3 leaves the last 4 to mean underline.
  model.write(u"\x1b[31;1mR\x1b[38;5;200;44mI\x1b[38;2;1;2;3;4mX\x1b[0mD");
  const TerminalLine cells = model.line(0);
  EXPECT_EQ(cells[0].attributes.foreground, TerminalColor::byIndex(1));
  EXPECT_TRUE(cells[0].attributes.bold);
  EXPECT_EQ(cells[1].attributes.foreground, TerminalColor::byIndex(200));
  EXPECT_EQ(cells[1].attributes.background, TerminalColor::byIndex(4));
  EXPECT_EQ(cells[2].attributes.foreground, TerminalColor::byRgb(1, 2, 3));
  EXPECT_TRUE(cells[2].attributes.underline);
  EXPECT_EQ(cells[3].attributes, TerminalAttributes());
}

TEST(TerminalModelTest, FaintFollowsSgr2UntilSgr22OrAReset) {
  // Each case: the writes, then which of the cells "abc" are faint.
  const struct {
    const char *what;
    std::vector<const char *> writes;
    const char *faint;
  } cases[] = {
      {"2 until 22", {"\x1b[2mab\x1b[22mc"}, "110"},
      {"2 until 0", {"\x1b[2ma\x1b[0mbc"}, "100"},
      {"2 until an empty reset", {"\x1b[2mab\x1b[mc"}, "110"},
      {"22 ends bold and faint", {"\x1b[1;2ma\x1b[22mbc"}, "100"},
      {"the last parameter wins", {"\x1b[2;22ma\x1b[22;2mbc"}, "011"},
      {"with a colour", {"\x1b[2;38;5;1mabc"}, "111"},
      {"a colour's 2s are no faint", {"\x1b[38;2;2;2;2ma\x1b[38;5;2mb\x1b[48:2::2:2:2mc"}, "000"},
      {"a colour after faint keeps it", {"\x1b[2ma\x1b[31mb\x1b[1mc"}, "111"},
      {"split between writes", {"\x1b[", "2", "ma", "b\x1b[2", "2mc"}, "110"},
      {"a private sequence is no SGR", {"\x1b[?2mabc"}, "000"},
      {"in a title", {"\x1b]0;1;2m\x07" "a\x1bP2m\x1b\\bc"}, "000"},
      {"cancelled", {"\x1b[2\x18" "abc"}, "000"},
      {"the program's fonts are not faint", {"\x1b[11ma\x1b[2;12mb\x1b[10mc"}, "011"},
      {"restored with the cursor", {"\x1b[2mx\x1b" "7\x1b[22m\ra\x1b" "8bc"}, "011"},
  };
  // The last case traced: a faint x is written, ESC 7 saves column 1 with faint on, 22 turns it
  // off, and "a" overwrites x plainly. ESC 8 restores both, so b and c are faint: 011.
  for (const auto &c : cases) {
    TerminalModel model;
    for (const char *bytes : c.writes)
      model.writeUtf8(bytes);
    const TerminalLine cells = model.line(0);
    QString faint;
    for (int i = 0; i < 3; ++i)
      faint += cells[size_t(i)].attributes.faint ? '1' : '0';
    EXPECT_EQ(model.lineText(0), "abc") << c.what;
    EXPECT_EQ(faint, QString::fromLatin1(c.faint)) << c.what;
  }

  // The mark goes into the scroll-back and comes back out of it.
  TerminalModel model(100);
  model.write(u"\x1b[2m$ run\x1b[0m done\r\n");
  // With the marked line these make 24 line breaks on 24 rows, so exactly that line goes up. Cell
  // 0 is the faint "$" and cell 6 the plain "d" of "done".
  model.write(lines(1, 24));
  ASSERT_EQ(model.scrollbackLineCount(), 1);
  EXPECT_TRUE(model.line(0)[0].attributes.faint);
  EXPECT_FALSE(model.line(0)[6].attributes.faint);
  model.resize(80, 25);
  ASSERT_EQ(model.scrollbackLineCount(), 0);
  EXPECT_TRUE(model.line(0)[0].attributes.faint);
  EXPECT_FALSE(model.line(0)[6].attributes.faint);
}

TEST(TerminalModelTest, AWideCharacterAtTheLastColumnWrapsWhole) {
  TerminalModel model;
  model.resize(10, 5);
  // Nine letters leave one free column, too few for a character two cells wide. It moves to the
  // next row whole, where a cell of width 0 follows it and "b" lands in cell 2.
  model.write(u"aaaaaaaaa\u4e16b");
  EXPECT_EQ(model.lineText(0), QStringLiteral("aaaaaaaaa"));
  const TerminalLine second = model.line(1);
  EXPECT_EQ(second[0].text, QStringLiteral("\u4e16"));
  EXPECT_EQ(second[0].width, 2);
  EXPECT_EQ(second[1].width, 0);
  EXPECT_EQ(second[2].text, QStringLiteral("b"));
}

TEST(TerminalModelTest, ScrollbackKeepsTheNewestLinesAndKeepsAttributes) {
  TerminalModel model(10000);
  model.write(u"\x1b[32mgreen\x1b[0m \u4e16\r\n");
  model.write(lines(1, 10025));
  // 10025 lines end with a line break: the screen holds the last 23 and an
  // empty row, so 10002 lines went up and the oldest two were dropped.
  EXPECT_EQ(model.scrollbackLineCount(), 10000);
  EXPECT_EQ(model.lineText(0), QStringLiteral("line 2"));
  EXPECT_EQ(model.lineText(9999), QStringLiteral("line 10001"));
  EXPECT_EQ(model.lineText(10000), QStringLiteral("line 10002"));

  TerminalModel small(3);
  small.write(u"\x1b[32mgreen\x1b[0m \u4e16x\r\n");
  small.write(lines(1, 24));
  ASSERT_EQ(small.scrollbackLineCount(), 1);
  const TerminalLine kept = small.line(0);
  EXPECT_EQ(kept[0].attributes.foreground, TerminalColor::byIndex(2));
  // "green" and the space fill cells 0 to 5, and the wide character takes 6 and 7, so x must still
  // be in cell 8 after the move to the scroll-back.
  EXPECT_EQ(kept[6].text, QStringLiteral("\u4e16"));
  EXPECT_EQ(kept[6].width, 2);
  EXPECT_EQ(kept[8].text, QStringLiteral("x"));
}

TEST(TerminalModelTest, ATallerGridTakesLinesBackFromTheScrollback) {
  TerminalModel model;
  model.write(lines(0, 30));
  ASSERT_EQ(model.scrollbackLineCount(), 7);
  // Six more rows take back six of the seven lines. The screen then covers indices 1 to 30, the
  // last being the empty row with the cursor.
  model.resize(80, 30);
  EXPECT_EQ(model.scrollbackLineCount(), 1);
  EXPECT_EQ(model.lineText(0), QStringLiteral("line 0"));
  EXPECT_EQ(model.lineText(1), QStringLiteral("line 1"));
  EXPECT_EQ(model.lineText(29), QStringLiteral("line 29"));
  EXPECT_EQ(model.lineText(30), QString());
}

TEST(TerminalModelTest, TheAlternateScreenNeverEntersTheScrollback) {
  TerminalModel model;
  model.write(lines(0, 30));
  const int before = model.scrollbackLineCount();
  model.write(u"\x1b[?1049h");
  EXPECT_TRUE(model.altScreenActive());
  model.write(lines(100, 200));
  model.write(u"\x1b[?1049l");
  EXPECT_FALSE(model.altScreenActive());
  EXPECT_EQ(model.scrollbackLineCount(), before);
  EXPECT_EQ(model.lineText(before), QStringLiteral("line 7"));
}

TEST(TerminalModelTest, ResizeClampsAndReportsOnlyChanges) {
  TerminalModel model;
  Recorder recorder(model);
  // Columns have a minimum of 2 and rows a maximum of 1000, so this reports 2 by 1000. The next
  // two calls come to the same size after clamping and report nothing.
  model.resize(0, 5000, 10, 20);
  model.resize(1, 1000);
  model.resize(2, 1000);
  model.resize(120, 40);
  EXPECT_EQ(recorder.resizes, (std::vector<std::pair<int, int>>{{2, 1000}, {120, 40}}));
  EXPECT_EQ(model.columns(), 120);
}

TEST(TerminalModelTest, OutputLibvtermCannotHoldIsCutToWhatItKeeps) {
  const QByteArray face("\xF0\x9F\x98\x80");
  // Sixteen separators make 17 parameters, one more than the 16 that take effect in the last part
  // of this test.
  const QByteArray sixteen(16, ';');
  // A resize when size is valid, else output.
  struct Step {
    QByteArray output;
    QSize size = {};
  };
  const auto resize = [](int columns, int rows) { return Step{{}, QSize(columns, rows)}; };
  // "abc" and a wide character at columns 3 and 4, scrolled off.
  const Step wideIntoScrollback{"abc" + face + "\r\n" + QByteArray(24, '\n'), {}};
  // On four columns the wide character at 3 and 4 no longer fits when its line returns, leaving
  // "abc". A request for one column gives two, so the replacement for 9F stays on the first line
  // and the wide character wraps. In the last case the E rows pushed up by the smaller height are
  // out of reach of the erasing sequences.
  const struct {
    const char *what;
    std::vector<Step> steps;
    QString firstLine;
  } cases[] = {
      {"17 parameters", {{"\x1b[" + sixteen + "m"}}, ""},
      {"17 parameters over two writes", {{"\x1b[" + sixteen.left(9)}, {sixteen.mid(9) + "m"}}, ""},
      {"17 sub-parameters", {{"\x1b[38" + QByteArray(16, ':') + "m"}}, ""},
      {"a wide character in one column", {resize(1, 5), {QByteArray("\0\0\x9f", 3) + face}}, QChar(0xFFFD)},
      {"narrower and taller at once", {wideIntoScrollback, resize(4, 30)}, "abc"},
      {"narrower, then taller", {wideIntoScrollback, resize(4, 24), resize(4, 30)}, "abc"},
      {"one write of 4 MiB", {{QByteArray(4 << 20, 'x')}}, QString(80, 'x')},
      {"a C1 control in UTF-8", {{"\xC2\x85\xC2\x85\x1b[K"}}, ""},
      {"a repeat before any character", {{"\x1b[b"}}, ""},
      {"a repeat of a mark alone", {{"x\r\n\xCC\x81\x1b[3b"}}, "x"},
      {"shorter under full rows", {{"\x1b#8\x1b[H"}, resize(80, 20), {"\x1b[K\x1b[2J"}}, QString(80, 'E')},
  };
  for (const auto &c : cases) {
    TerminalModel model(100);
    for (const Step &step : c.steps) {
      if (step.size.isValid())
        model.resize(step.size.width(), step.size.height());
      else
        model.writeUtf8(step.output);
    }
    // Whatever came before, the parser must be ready for plain text again. The cursor's line
    // counts the scroll-back too, so it can be used directly as an index for lineText.
    model.writeUtf8("\r\nok");
    EXPECT_EQ(model.lineText(0), c.firstLine) << c.what;
    EXPECT_EQ(model.lineText(model.cursor().position.line), "ok") << c.what;
  }

  // A character with a width still repeats.
  for (const auto &[written, shown] : {std::pair<QByteArray, QString>{"a\x1b[3b", "aaaa"},
                                       {"\xe4\xb8\x96\x1b[b", "\u4e16\u4e16"}}) {
    // The count is of extra copies: 3 after one "a" gives four, and a missing count means one
    // more.
    TerminalModel model;
    model.writeUtf8(written);
    EXPECT_EQ(model.lineText(0), shown);
  }

  // The first 16 parameters still apply, the rest is dropped, also when the
  // sequence is cut between writes.
  for (const std::vector<QByteArray> &writes :
       {std::vector<QByteArray>{"\x1b[" + QByteArray("1;").repeated(15) + "31;2;4mX"},
        std::vector<QByteArray>{"\x1b[" + QByteArray("1;").repeated(8), QByteArray("1;").repeated(7) + "31;2;4mX"}}) {
    TerminalModel model;
    for (const QByteArray &bytes : writes)
      model.writeUtf8(bytes);
    // Fifteen 1s and the 31 fill the 16 places, giving bold and colour 1. The 2 and the 4 come
    // 17th and 18th, so neither faint nor underline is set.
    const TerminalCell x = model.line(0)[0];
    EXPECT_EQ(x.text, "X");
    EXPECT_TRUE(x.attributes.bold);
    EXPECT_EQ(x.attributes.foreground, TerminalColor::byIndex(1));
    EXPECT_FALSE(x.attributes.faint);
    EXPECT_FALSE(x.attributes.underline);
  }
}

TEST(TerminalModelTest, KeysBecomeTheProgramsInput) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    QByteArray expected;
  } cases[] = {
      {Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), "\x03"},
      {Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), "a"},
      {Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), "A"},
      {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), "\r"},
      {Qt::Key_Backspace, Qt::NoModifier, QString(), "\x7f"},
      {Qt::Key_Up, Qt::NoModifier, QString(), "\x1b[A"},
      {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), "\t"},
      {Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00e9"), "\xc3\xa9"},
  };
  for (const Case &c : cases) {
    TerminalModel model;
    Recorder recorder(model);
    // Keys without text, such as Up and Backspace, get their bytes from the key code. An unknown
    // key still sends its text, as UTF-8: U+00E9 becomes C3 A9.
    model.keyPress(c.key, c.modifiers, c.text);
    EXPECT_EQ(recorder.output, c.expected) << c.key;
  }
}

TEST(TerminalModelTest, PasteTurnsLineBreaksIntoReturnsAndKeepsBracketsShut) {
  TerminalModel model;
  Recorder recorder(model);
  // A CR LF pair becomes one return, not two.
  model.paste(QStringLiteral("a\nb\r\nc"));
  EXPECT_EQ(recorder.output, QByteArray("a\rb\rc"));

  recorder.output.clear();
  model.write(u"\x1b[?2004h");
  // The escape character inside the pasted text is removed, so its "[201~" arrives as plain
  // characters. Otherwise it would end the bracket early and the program would take the rest as
  // typed input.
  model.paste(QStringLiteral("ls\x1b[201~rm -rf x\n"));
  EXPECT_EQ(recorder.output, QByteArray("\x1b[200~ls[201~rm -rf x\r\x1b[201~"));
}

TEST(TerminalModelTest, QueriesAreAnsweredAndOutsideSequencesIgnored) {
  TerminalModel model;
  Recorder recorder(model);
  // The clipboard and title sequences and the bell must cause neither a reply nor visible text, so
  // only "ok" is left on the line.
  model.write(u"\x1b]52;c;aGVsbG8=\x07\x1b]0;title\x07\x07ok");
  EXPECT_EQ(recorder.output, QByteArray());
  EXPECT_EQ(model.lineText(0), QStringLiteral("ok"));

  model.write(u"\x1b[c");
  EXPECT_TRUE(recorder.output.startsWith("\x1b[?")) << recorder.output.toStdString();
  EXPECT_TRUE(recorder.output.endsWith("c"));
  recorder.output.clear();
  // The reply counts from 1: after "ok" the cursor is in the first row, third column. This holds
  // only because the earlier query printed nothing.
  model.write(u"\x1b[6n");
  EXPECT_EQ(recorder.output, QByteArray("\x1b[1;3R"));
}

TEST(TerminalModelTest, SelectedTextSpansScrollbackAndScreen) {
  TerminalModel model;
  model.write(lines(0, 26));
  ASSERT_EQ(model.scrollbackLineCount(), 3);
  EXPECT_EQ(model.selectedText({2, 2}, {4, 4}), QStringLiteral("ne 2\nline 3\nline"));
  EXPECT_EQ(model.selectedText({4, 4}, {2, 2}), QStringLiteral("ne 2\nline 3\nline"));

  TerminalModel fresh;
  for (int i = 0; i < fresh.lineCount(); ++i)
    EXPECT_EQ(fresh.lineText(i), QString());
}

TEST(TerminalModelTest, TheCursorFollowsTheProgramsShowAndHide) {
  TerminalModel model;
  EXPECT_TRUE(model.cursor().visible);
  model.write(u"\x1b[?25l");
  EXPECT_FALSE(model.cursor().visible);
  model.write(u"\x1b[?25h");
  EXPECT_TRUE(model.cursor().visible);
}

TEST(TerminalModelTest, DroppedLinesKeepAPlaceOnItsText) {
  struct Case {
    int capacity;
    int lineCount;
    qint64 dropped;
  };
  // 24 rows: n lines ending in a line break push n - 23 lines up.
  for (const Case &c : {Case{10, 30, 0}, Case{5, 30, 2}, Case{0, 30, 7}}) {
    TerminalModel model(c.capacity);
    model.write(lines(0, c.lineCount));
    EXPECT_EQ(model.droppedLineCount(), c.dropped) << c.capacity;
    // A place named before more output still finds its text.
    const int index = model.lineCount() - 2;
    const qint64 place = model.droppedLineCount() + index;
    const QString text = model.lineText(index);
    ASSERT_EQ(text, QStringLiteral("line %1").arg(c.lineCount - 1));
    model.write(lines(100, 104));
    EXPECT_EQ(model.lineText(int(place - model.droppedLineCount())), text) << c.capacity;
  }
}

} // namespace
} // namespace tarnwick
