/*
 * Checks how text is named, cut, measured and painted, mostly by comparing the kit's results with
 * Qt's own font metrics for the same font. Style values go through toQFont, so a wrong family
 * mapping also shows up in the measuring tests. The widget tests share one pattern: build a host,
 * set the ambient style on it, create the widget under it, resize the widget to its own hint, then
 * render and count or compare pixels. Font registration is process-wide state in QFontDatabase, so
 * a test that adds a font has to remove it again.
 */
#include "kest/src/utils/fonts.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"
#include "tests/kest/support/kit_host.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace kest {
namespace {

// Spelled with the package prefix on purpose: tests using it also cover the mapping to plain
// "Inter", which the reference fonts name directly.
const TextStyle kInter14{.fontSize = 14.0, .fontFamily = QStringLiteral("packages/kest/Inter")};

TEST(ToQFont, MapsTheStyleAndTheKitFamilies) {
  const QFont font = toQFont({.fontSize = 20.0, .fontWeight = FontWeight::w600,
                              .fontStyle = FontStyle::italic, .letterSpacing = 1.5,
                              .fontFamily = QStringLiteral("packages/kest/GeistMono")});
  EXPECT_EQ(font.pixelSize(), 20);
  EXPECT_EQ(font.weight(), QFont::DemiBold);
  EXPECT_TRUE(font.italic());
  EXPECT_EQ(font.letterSpacing(), 1.5);
  // QFontInfo reports the family Qt actually matched, not the one requested, so a silent
  // substitution fails here.
  EXPECT_EQ(QFontInfo(font).family(), "Geist Mono");
  EXPECT_EQ(toQFont({}).pixelSize(), 14);
  // The expected value depends on the machine: an installed Cascadia Mono is used, otherwise the
  // name falls back to Geist Mono.
  EXPECT_EQ(resolveFontFamily("Cascadia Mono"),
            QFontDatabase::hasFamily("Cascadia Mono") ? "Cascadia Mono" : "Geist Mono");
  EXPECT_EQ(resolveFontFamily("packages/kest/Inter"), "Inter");
}

// At every width a cut leaves no separator dangling before the ellipsis.
TEST(ElideEnd, CutsBeforeASeparatorNeverAfterIt) {
  const QFont font = toQFont(kInter14);
  const QFontMetricsF metrics(font);
  for (const QString &text : {QStringLiteral("Visual Studio Code - Insiders (user installation)"),
                             QStringLiteral("alpha \u2013 beta"), QStringLiteral("one two")}) {
    // Shows that the sweep really met a cut at a word boundary; without it the checks below could
    // pass without ever reaching the interesting case.
    bool cutBeforeASeparator = false;
    // Stops short of the full text width, so every width tried must produce a cut.
    for (double width = metrics.horizontalAdvance("W"); width < metrics.horizontalAdvance(text); width += 1) {
      const QString cut = elideEnd(text, font, width);
      ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
      // When the ellipsis stands alone there is no character before it, so a harmless letter takes
      // its place.
      const QChar before = cut.size() > 1 ? cut.at(cut.size() - 2) : QChar('x');
      EXPECT_FALSE(before.isSpace() || before.category() == QChar::Punctuation_Dash)
          << cut.toStdString() << " at " << width;
      EXPECT_LE(metrics.horizontalAdvance(cut), width + 0.5) << cut.toStdString();
      // Dropping the ellipsis and adding a space must give a prefix of the text: "one…" becomes
      // "one ", which starts "one two".
      cutBeforeASeparator = cutBeforeASeparator || text.startsWith(cut.chopped(1) + QLatin1Char(' '));
    }
    EXPECT_TRUE(cutBeforeASeparator) << text.toStdString();
    EXPECT_EQ(elideEnd(text, font, 1e6), text);
  }
}

// A copy of `font` that names itself `family`: a name table of its own
// appended, the table directory pointed at it.
QByteArray renamedFont(QByteArray font, const QString &family) {
  // Font files store numbers with the high byte first, so 0x409 is written as the bytes 04 09.
  const auto put16 = [](QByteArray &b, int v) { b.append(char(v >> 8 & 0xFF)).append(char(v & 0xFF)); };
  // The numbers are OpenType name ids: family, subfamily, full name and PostScript name. The last
  // may not contain spaces, hence the removal.
  const QList<std::pair<int, QString>> names{
      {1, family}, {2, "Regular"}, {4, family + " Regular"}, {6, QString(family).remove(' ') + "-Regular"}};
  QByteArray records, strings;
  for (const auto &[id, text] : names) {
    const QByteArray utf16 = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QByteArray big;
    // Swaps each byte pair, turning the little-endian UTF-16 of the host into the big-endian form
    // the table needs.
    for (qsizetype i = 0; i < utf16.size(); i += 2)
      big.append(utf16[i + 1]).append(utf16[i]);
    // The last two values are the string's length in bytes and its offset in the string storage.
    // The offset is read before the string is appended: "Cascadia Mono" takes 26 bytes at 0, so
    // "Regular" starts at 26.
    for (const int v : {3, 1, 0x409, id, int(big.size()), int(strings.size())})
      put16(records, v);
    strings += big;
  }
  QByteArray table;
  // The third value is where the strings begin: a 6-byte header plus four 12-byte records gives
  // 54.
  for (const int v : {0, int(names.size()), int(6 + records.size())})
    put16(table, v);
  table += records + strings;
  // Tables must start on a 4-byte boundary. The padding has to come before the directory entry is
  // written, because that entry uses the padded size as the table's offset.
  while (font.size() % 4)
    font.append('\0');
  const auto tables = (uchar(font[4]) << 8) | uchar(font[5]);
  for (int i = 0; i < tables; ++i) {
    // The directory starts after a 12-byte header and holds 16 bytes per table: tag, checksum,
    // offset, length.
    const qsizetype entry = 12 + 16 * i;
    if (font.mid(entry, 4) != "name")
      continue;
    QByteArray place;
    put16(place, int(font.size() >> 16));
    put16(place, int(font.size() & 0xFFFF));
    put16(place, 0);
    put16(place, int(table.size()));
    // Overwrites only offset and length, eight bytes for eight, so the font keeps its size and the
    // offset just computed stays right. The old name table remains in the data but is no longer
    // pointed at.
    font.replace(entry + 8, 8, place);
  }
  return font + table;
}

// The family must follow the font database as it changes within one process. Where the real font
// is installed only the first branch can be checked, since its absence cannot be staged.
TEST(MonoFontFamily, IsTheSystemsCascadiaMonoWhereInstalledElseGeistMono) {
  test::KitHost host;
  // Takes the whole path from style to matched font, so a stale answer at either step would show.
  const auto resolved = [] {
    return QFontInfo(toQFont({.fontSize = 12.0, .fontFamily = QStringLiteral("Cascadia Mono")})).family();
  };
  if (QFontDatabase::hasFamily("Cascadia Mono")) {
    EXPECT_EQ(monoFontFamily(), "Cascadia Mono");
    EXPECT_EQ(resolved(), "Cascadia Mono");
    return;
  }
  EXPECT_EQ(monoFontFamily(), "Geist Mono");
  EXPECT_EQ(resolved(), "Geist Mono");
  QFile file(QStringLiteral(KEST_BUILD_FONTS_DIR "/GeistMono-Medium.ttf"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const int id = QFontDatabase::addApplicationFontFromData(renamedFont(file.readAll(), "Cascadia Mono"));
  // Qt returns -1 when it rejects the font data, which would make the later checks meaningless.
  ASSERT_GE(id, 0);
  ASSERT_TRUE(QFontDatabase::hasFamily("Cascadia Mono"));
  EXPECT_EQ(monoFontFamily(), "Cascadia Mono");
  EXPECT_EQ(resolveFontFamily("Cascadia Mono"), "Cascadia Mono");
  EXPECT_EQ(resolved(), "Cascadia Mono");
  // Removal tests the way back to the fallback and also keeps the renamed font out of later tests.
  QFontDatabase::removeApplicationFont(id);
  EXPECT_EQ(monoFontFamily(), "Geist Mono");
  EXPECT_EQ(resolved(), "Geist Mono");
}

TEST(MeasureText, MatchesTheFontMetricsOfInter) {
  QFont inter(QStringLiteral("Inter"));
  inter.setPixelSize(14);
  const QFontMetricsF metrics(inter);
  const auto laid = measureText("Hello", kInter14);
  EXPECT_NEAR(laid.width, metrics.horizontalAdvance("Hello"), 0.01);
  // Without an explicit height, a line is exactly ascent plus descent, with no extra line gap.
  EXPECT_NEAR(laid.height, metrics.ascent() + metrics.descent(), 0.01);
  EXPECT_EQ(laid.lineCount, 1);
}

TEST(MeasureText, AHeightGivesLinesOfSizeTimesHeight) {
  TextStyle tall = kInter14;
  // The height is a multiple of the font size: 14 × 20/14 gives 20 pixels a line, so two lines
  // measure 40.
  tall.height = 20.0 / 14.0;
  const auto two = measureText("Hello Hello", tall, 50);
  EXPECT_EQ(two.lineCount, 2);
  EXPECT_NEAR(two.height, 40, 1e-9);
  // Three words at this width need a third line; the cap drops it and reports that it did.
  const auto capped = measureText("Hello Hello Hello", tall, 50, 2);
  EXPECT_EQ(capped.lineCount, 2);
  EXPECT_TRUE(capped.exceededMaxLines);
}

// Where the glyph box (ascent + descent) sits in a line taller than it:
// even leading centres it, proportional leading splits the extra as the
// ascent and descent divide the box.
TEST(MeasureText, TheLeadingDistributionPlacesTheGlyphBoxInTheLine) {
  test::KitHost host;
  for (const QString family : {"Geist Mono", "Inter"})
    for (const auto leading : {TextLeadingDistribution::even, TextLeadingDistribution::proportional}) {
      SCOPED_TRACE((family + (leading == TextLeadingDistribution::even ? " even" : " proportional")).toStdString());
      const TextStyle style{.fontSize = 14.0, .height = 1.7, .leadingDistribution = leading, .fontFamily = family};
      const QFontMetricsF metrics(toQFont(style));
      const auto laid = measureText("flutter doctor", style);
      constexpr double fixedPoint = 2.0 / 64; // Qt places lines in 64ths of a pixel
      ASSERT_EQ(laid.lineCount, 1);
      const QTextLine line = laid.layout->lineAt(0);
      // The baseline is the line's top plus its ascent; taking off the font's own ascent leaves
      // the gap above the glyph box.
      const double above = line.y() + line.ascent() - metrics.ascent();
      const double below = laid.height - (line.y() + line.ascent() + metrics.descent());
      EXPECT_NEAR(laid.height, 14 * 1.7, 1e-9);
      EXPECT_NEAR(above + below, laid.height - metrics.ascent() - metrics.descent(), fixedPoint);
      // With an ascent of 15, a descent of 5 and 4 extra pixels, even leading gives 2 and 2,
      // proportional 3 and 1. The ratio is checked by cross-multiplying, 3 × 5 = 1 × 15, so the
      // tolerance is scaled by the ascent too.
      if (leading == TextLeadingDistribution::even)
        EXPECT_NEAR(above, below, fixedPoint);
      else
        EXPECT_NEAR(above * metrics.descent(), below * metrics.ascent(), fixedPoint * metrics.ascent());
      EXPECT_NEAR(lineBoxOf(style).baseline, line.y() + line.ascent(), fixedPoint);
    }
}

TEST(KestText, PaintsInTheAmbientColourAndSizesItself) {
  test::KitHost host;
  host.textStyle()->setValue({.color = Color(0xFFFF0000), .fontSize = 14.0,
                              .fontFamily = QStringLiteral("Inter")});
  // Only the size is set here, so colour and family have to come from the ambient style.
  auto *text = new KestText({.text = "Hello", .style = TextStyle{.fontSize = 20.0}}, &host);
  EXPECT_EQ(text->resolvedStyle().color, Color(0xFFFF0000));
  QFont inter(QStringLiteral("Inter"));
  inter.setPixelSize(20);
  EXPECT_EQ(text->sizeHint().width(), ceilPixels(QFontMetricsF(inter).horizontalAdvance("Hello")));
  text->resize(text->sizeHint());
  const QImage image = host.render(2);
  EXPECT_GT(test::countPixels(image, [](QColor c) { return c.red() > 200 && c.green() < 60 && c.alpha() > 200; }), 20);
  // No visible pixel may be dark in red, which would mean something was painted in another colour.
  EXPECT_EQ(test::countPixels(image, [](QColor c) { return c.alpha() > 0 && c.red() < 100; }), 0);
}

TEST(KestText, DrawsDecorationsInTheirOwnColour) {
  test::KitHost host;
  auto *text = new KestText({.text = "Hello",
                             .style = TextStyle{.color = kBlack,
                                                .decoration = TextDecoration::underline(),
                                                .decorationColor = Color(0xFF0000FF)}},
                            &host);
  text->resize(text->sizeHint());
  const QImage image = host.render();
  // Antialiased black text has about equal channels, so only the underline can be this much bluer
  // than red.
  EXPECT_GT(test::countPixels(image, [](QColor c) { return c.alpha() > 60 && c.blue() > c.red() + 80; }), 10);
}

TEST(KestText, AnEllipsisLineShrinksAndEndsInTheEllipsisWhereItIsCut) {
  test::KitHost host(test::lightTheme(), QSize(400, 100));
  host.textStyle()->setValue({.color = kBlack, .fontSize = 14.0, .fontFamily = QStringLiteral("Inter")});
  const QString longText = QStringLiteral("Visual Studio Code Insiders Edition");
  auto *cut = new KestText({.text = longText, .overflow = TextOverflow::ellipsis}, &host);
  auto *wrapped = new KestText({.text = longText}, &host);
  // One line at its natural width, free to shrink to nothing.
  EXPECT_EQ(cut->sizeHint(), wrapped->sizeHint());
  EXPECT_EQ(cut->minimumSizeHint(), QSize(0, wrapped->sizeHint().height()));
  EXPECT_FALSE(cut->hasHeightForWidth());
  // Has to go before rendering, or its text would be painted into the compared images.
  delete wrapped;

  // What it paints at each width is the toolkit's elided text; a width that
  // holds the whole text shows it as it is.
  const QFont font = toQFont(cut->resolvedStyle());
  for (const int width : {90, 160, cut->sizeHint().width()}) {
    const QString elided = QFontMetricsF(font).elidedText(longText, Qt::ElideRight, width);
    // Guards the reference itself: the two narrow widths must cut the text and the last must not.
    EXPECT_EQ(elided.endsWith(QChar(0x2026)), width < cut->sizeHint().width()) << width;
    // Wrapping is off so that the already cut reference stays on one line even at a tight width.
    auto *plain = new KestText({.text = elided, .softWrap = false}, &host);
    cut->setGeometry(0, 0, width, cut->sizeHint().height());
    plain->setGeometry(0, 0, width, cut->sizeHint().height());
    plain->hide();
    const QImage withEllipsis = host.render();
    // The two widgets share one place and are shown in turn, so each image holds just one of them.
    cut->hide();
    plain->show();
    const QImage expected = host.render();
    EXPECT_EQ(withEllipsis, expected) << width;
    cut->show();
    delete plain;
  }
}

TEST(KestIcon, PaintsTheGlyphInItsSizeAndColour) {
  test::KitHost host;
  KestIconTheme theme(&host, {.size = 16.0, .color = Color(0xFF00FF00)});
  auto *icon = new KestIcon({.icon = {0xE1B2}}, &host);
  EXPECT_EQ(icon->look(), (KestIconLook{{0xE1B2}, 16, Color(0xFF00FF00)}));
  // With neither the icon nor the theme giving them, size and colour fall back to 24 and black.
  EXPECT_EQ(KestIcon::resolve({.icon = {0xE1B2}}, {}), (KestIconLook{{0xE1B2}, 24, kBlack}));
  // Makes sure the icon font itself has the glyph; a substitute glyph would pass the pixel count
  // as well.
  EXPECT_TRUE(QFontMetricsF(QFont(kKestIconFontFamily)).inFontUcs4(0xE1B2));
  icon->resize(icon->sizeHint());
  const QImage image = host.render();
  EXPECT_GT(test::countPixels(image, [](QColor c) { return c.green() > 200 && c.alpha() > 200; }), 10);
}

TEST(LoadKitFonts, NamesTheFamiliesItCannotFind) {
  QTemporaryDir empty;
  // The directory is empty, so Inter and lucide count as found only because they are already
  // available.
  EXPECT_EQ(loadKitFonts(empty.path(), {"Inter", "Tarnwick No Such Face", "lucide"}),
            QStringList({"Tarnwick No Such Face"}));
  EXPECT_EQ(kitFontFamilies(), QStringList({"Inter", "Geist Mono", "lucide"}));
}

} // namespace
} // namespace kest
