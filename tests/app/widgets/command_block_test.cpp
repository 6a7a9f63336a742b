/*
 * Checks the block that shows a shell command with a Copy button: its measures, what it puts on
 * the clipboard, what a screen reader hears and where long commands wrap. The shown text may
 * differ from the command, by path break marks and no-break spaces, while the clipboard and the
 * accessible text must give the command itself. Tests therefore undo those marks before they
 * compare what is shown. A block has to be sized through heightForWidth(), since wrapping decides
 * its height.
 */
#include "app/widgets/command_block.h"

#include "app/theme/app_theme.h"
#include "app/widgets/copy_button_p.h"
#include "app/widgets/selectable_text_p.h"
#include "kest/src/components/card.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"
#include "tests/app/widgets/shown_lines.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using kest::test::KitHost;
using kest::test::ManualClock;

TEST(CommandBlockTest, CopiesExactlyItsCommandAndStaysCopied) {
  // Declared before the host, so the clock is still there while the host and its widgets are
  // destroyed.
  ManualClock clock;
  KitHost host(buildLightTheme(), QSize(420, 200));
  test::prepareStudioHost(host);
  const QString command = "export PATH=\"$HOME/flutter/bin:$PATH\"\nflutter doctor";
  auto *block = new CommandBlock(command, &host);
  kest::KestWidget::placeBox(block, QRect(10, 10, 400, block->heightForWidth(400)));
  host.show();
  ManualClock::flush();
  kest::test::Pointer pointer(&host);
  // Parks the pointer outside the block, which starts at (10, 10), so that the later move truly
  // enters the button.
  pointer.moveTo({1, 1});

  // Small style in monospace at 1.7: two lines of 23.8 between 8 above and below.
  SelectableText *text = block->commandText();
  EXPECT_EQ(text->style().fontFamily, kMonoFont);
  EXPECT_EQ(QFontInfo(kest::toQFont(text->style())).family(), kest::monoFontFamily());
  EXPECT_DOUBLE_EQ(text->lineHeight(), 14 * 1.7);
  // Two lines of 23.8 make 47.6, which becomes 48 whole pixels.
  EXPECT_EQ(text->height(), 48);
  EXPECT_EQ(text->mapTo(block, QPoint()).y(), 4 + 8);
  EXPECT_EQ(block->card()->look().background, host.theme()->data()->colorScheme()->muted());

  CopyButton *copy = block->copyButton();
  // boxGeometry() is in the coordinates of the button's parent, while mapTo() expects the button's
  // own. That is why pos() is subtracted from the centre below.
  const QRect button = kest::KestWidget::boxGeometry(copy->button());
  const QPointF centre = QPointF(copy->button()->mapTo(&host, button.center() - copy->button()->pos()));
  pointer.moveTo(centre);
  // Hovering opened the tip. The check must stop the test here, because the tip is dereferenced
  // after the click.
  ASSERT_TRUE(copy->tip());
  EXPECT_EQ(copy->tipText(), "Copy");
  pointer.click(centre);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
  EXPECT_TRUE(block->copied());
  // The tip that is already open changes its text; the user need not leave the button and come
  // back.
  EXPECT_EQ(copy->tip()->findChild<kest::KestText *>()->props().text, "Copied");

  // A new command keeps the copied mark, and the tip and the icon have to agree with it.
  block->setCommand("flutter --version");
  EXPECT_TRUE(block->copied());
  EXPECT_EQ(copy->tipText(), "Copied");
  EXPECT_EQ(copy->button()->findChild<kest::KestIcon *>()->props().icon, kCopiedIcon);
  // The shown text can hold break marks for paths, so they are removed first. The accessible name
  // must be the plain command without such help.
  EXPECT_EQ(withoutPathBreaks(text->text()), "flutter --version");
  EXPECT_EQ(text->accessibleName(), "flutter --version");
}

// A notice shows several commands, each with its own Copy: a screen reader
// tells them apart by what they copy, and reads each command as it copies.
TEST(CommandBlockTest, EachCopyButtonIsDescribedByTheCommandItCopies) {
  ManualClock clock;
  KitHost host(buildLightTheme(), QSize(420, 300));
  test::prepareStudioHost(host);
  // The third command holds a backslash and an "n", not a line break, and is far wider than the
  // 240 pixels it gets. Its accessible text must come back without any trace of the wrapping.
  const QString commands[] = {"brew install fvm", "fvm install stable",
                              "printf '#!/bin/sh\\nexec fvm flutter \"$@\"\\n' > ~/.fvm_shim/flutter"};
  std::vector<CommandBlock *> blocks;
  for (const QString &command : commands) {
    blocks.push_back(new CommandBlock(command, &host));
    // Blocks 80 high at steps of 90 put the tops at 10, 100 and 190, so all three fit the 300 of
    // the host.
    kest::KestWidget::placeBox(blocks.back(), QRect(10, 10 + 90 * int(blocks.size() - 1), 240, 80));
  }
  host.show();
  ManualClock::flush();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    QAccessibleInterface *copy = QAccessible::queryAccessibleInterface(blocks[i]->copyButton()->button());
    EXPECT_EQ(copy->text(QAccessible::Name), "Copy");
    EXPECT_EQ(copy->text(QAccessible::Description), commands[i]);
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(blocks[i]->commandText())->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), commands[i]);
  }
  // The description must follow the block's command, or a reader would announce text that is no
  // longer the one copied.
  blocks[0]->setCommand("brew upgrade fvm");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(blocks[0]->copyButton()->button())->text(QAccessible::Description),
            "brew upgrade fvm");
}

// Lines break between shell words or at the command's own line ends: never
// inside a quoted part, a flag or a path, at any width where each word fits.
// Each line of a command holds its glyphs (ascent to descent) in the middle
// of its 1.7 line box, to the whole pixel the text is moved by.
TEST(CommandBlockTest, EachLinesGlyphsAreCentredInItsLine) {
  KitHost host(buildLightTheme(), QSize(440, 200));
  test::prepareStudioHost(host);
  auto *block = new CommandBlock("flutter doctor\nflutter precache --web", &host);
  kest::KestWidget::placeBox(block, QRect(10, 10, 400, block->heightForWidth(400)));
  host.show();
  SelectableText *text = block->commandText();
  const QFontMetricsF metrics(kest::toQFont(text->style()));
  const double line = text->lineHeight();
  int lines = 0;
  // The counter runs on across paragraphs and their wrapped lines, so lines * line is the top of
  // the current line box, measured from the top of the text.
  for (QTextBlock b = text->document()->firstBlock(); b.isValid(); b = b.next())
    for (int i = 0; i < b.layout()->lineCount(); ++i, ++lines) {
      // The position of the paragraph, plus that of the line within it, plus the line's ascent
      // gives the baseline in document coordinates.
      const double baseline = b.layout()->position().y() + b.layout()->lineAt(i).y() + b.layout()->lineAt(i).ascent();
      const double above = baseline - metrics.ascent() - lines * line;
      const double below = (lines + 1) * line - baseline - metrics.descent();
      // With an ascent of 14 and a descent of 4, for example, a box of 23.8 leaves 5.8 over, 2.9
      // on each side. The tolerance allows for text that moves by whole pixels.
      EXPECT_NEAR(above, below, 1.0) << "line " << lines;
    }
  // Also proves that the loop saw both lines and that neither wrapped at this width.
  EXPECT_EQ(lines, 2);
}

TEST(CommandBlockTest, LinesBreakOnlyBetweenWords) {
  ManualClock clock;
  KitHost host(buildLightTheme(), QSize(460, 400));
  test::prepareStudioHost(host);
  const QString commands[] = {
      "New-Item -ItemType Directory -Force \"$env:USERPROFILE\\.fvm_shim\" | Out-Null\n"
      "Set-Content \"$env:USERPROFILE\\.fvm_shim\\flutter.bat\" \"@fvm flutter %*\"",
      "printf '#!/bin/sh\\nexec fvm flutter \"$@\"\\n' > ~/.fvm_shim/flutter\nchmod +x ~/.fvm_shim/flutter",
  };
  // One block serves every command and width, so each pass also shows that nothing of the previous
  // layout remains.
  auto *block = new CommandBlock(QString(), &host);
  host.show();
  for (const QString &command : commands)
    for (int width = 400; width <= 460; width += 6) {
      SCOPED_TRACE((command.left(12) + " at " + QString::number(width)).toStdString());
      block->setCommand(command);
      // The height depends on both the command and the width, so it is worked out anew after
      // setCommand().
      kest::KestWidget::placeBox(block, QRect(0, 0, width, block->heightForWidth(width)));
      ManualClock::flush();
      // Spaces that must not break are shown as no-break spaces; they are turned back so that the
      // lines can be compared with the command.
      QStringList shown = test::shownLines(block->commandText());
      for (QString &line : shown)
        line.replace(QChar::Nbsp, ' ');
      for (const QString &line : shown) {
        // A break inside a quoted part would leave its opening quote on one line and its closing
        // quote on the next, an odd count on each.
        EXPECT_EQ(line.count('"') % 2, 0) << "a quoted part broke: " << line.toStdString();
        EXPECT_EQ(line.count('\'') % 2, 0) << "a quoted part broke: " << line.toStdString();
      }
      // Each command line is its shown lines joined by a space.
      int at = 0;
      for (const QString &commandLine : command.split('\n')) {
        QStringList pieces;
        QString sofar;
        // Takes shown lines until they are as long as the command line. A break at a space is
        // restored by the join, but one inside a flag or a path would add a space and make the
        // texts differ. The quote counts above cannot notice that case.
        while (at < shown.size() && sofar.size() < commandLine.size()) {
          pieces << shown[at++];
          sofar = pieces.join(' ');
        }
        EXPECT_EQ(sofar, commandLine);
      }
      // No shown line may be left over once all the command lines are accounted for.
      EXPECT_EQ(at, shown.size());
    }
}

// The copy icon is centred on the first line of the command, in both
// themes.
TEST(CommandBlockTest, TheCopyIconSitsOnTheFirstLine) {
  for (const bool dark : {false, true}) {
    KitHost host(dark ? buildDarkTheme() : buildLightTheme(), QSize(440, 120));
    test::prepareStudioHost(host);
    auto *block = new CommandBlock("flutter doctor", &host);
    // A margin of 12 on both sides of 416 fills the host's width of 440.
    kest::test::stackChildren({block}, 12, 12, 416);
    host.show();
    SelectableText *text = block->commandText();
    const double height = text->lineHeight();
    const QWidget *icon = block->copyButton()->findChild<kest::KestIcon *>();
    ASSERT_TRUE(icon);
    // The icon and the text are both mapped into the block, so their positions can be compared
    // although they have different parents.
    const double iconCentre = icon->mapTo(block, QPoint()).y() + icon->height() / 2.0;
    // The target is half a line below the top of the text. One pixel is allowed because widgets
    // sit on whole pixels and the line height is a fraction.
    EXPECT_NEAR(iconCentre, text->mapTo(block, QPoint()).y() + height / 2, 1.0);
  }
}

TEST(CommandBlockTest, Screenshots) {
  kest::test::screenshots(
      "commands", QSize(440, 420),
      [](KitHost &host) {
        test::prepareStudioHost(host);
        // Kept in a variable because it is used twice more after the layout: as the last in the
        // stack, for the height check, and to show the copied state.
        auto *copied = new CommandBlock("sudo apt-get install -y git curl unzip", &host);
        kest::test::stackChildren(
            {new CommandBlock("flutter doctor", &host),
             new CommandBlock("New-Item -ItemType Directory -Force \"$env:USERPROFILE\\.fvm_shim\" | Out-Null\n"
                              "Set-Content \"$env:USERPROFILE\\.fvm_shim\\flutter.bat\" \"@fvm flutter %*\"",
                              &host),
             new CommandBlock("export PATH=\"$HOME/.tarnwick/flutter/bin:$PATH\"\nflutter precache --web", &host),
             copied},
            12, 12, 416);
        // Every block whole on the canvas, its margin below the last.
        EXPECT_LE(copied->geometry().bottom() + 1 + 12, host.height());
        // Called directly, without a pointer, so the picture shows the copied icon with no hover
        // effect or tip from the mouse.
        copied->copy();
      },
      {}, {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
