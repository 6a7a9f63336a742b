#include "app/widgets/command_block.h"

#include "app/theme/app_theme.h"
#include "app/widgets/copy_button_p.h"
#include "app/widgets/selectable_text_p.h"
#include "kest/src/components/card.h"
#include "kest/src/utils/icon.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using kest::test::KitHost;
using kest::test::ManualClock;

TEST(CommandBlockTest, CopiesExactlyItsCommandAndStaysCopied) {
  ManualClock clock;
  KitHost host(buildLightTheme(), QSize(420, 200));
  test::prepareStudioHost(host);
  const QString command = "export PATH=\"$HOME/flutter/bin:$PATH\"\nflutter doctor";
  auto *block = new CommandBlock(command, &host);
  kest::KestWidget::placeBox(block, QRect(10, 10, 400, block->heightForWidth(400)));
  host.show();
  ManualClock::flush();
  kest::test::Pointer pointer(&host);
  pointer.moveTo({1, 1});

  // Small style in monospace at 1.7: two lines of 23.8 between 8 above and below.
  SelectableText *text = block->commandText();
  EXPECT_EQ(text->style().fontFamily, kMonoFont);
  EXPECT_DOUBLE_EQ(text->lineHeight(), 14 * 1.7);
  EXPECT_EQ(text->height(), 48);
  EXPECT_EQ(text->mapTo(block, QPoint()).y(), 4 + 8);
  EXPECT_EQ(block->card()->look().background, host.theme()->data()->colorScheme()->muted());

  CopyButton *copy = block->copyButton();
  const QRect button = kest::KestWidget::boxGeometry(copy->button());
  const QPointF centre = QPointF(copy->button()->mapTo(&host, button.center() - copy->button()->pos()));
  pointer.moveTo(centre);
  ASSERT_TRUE(copy->tip());
  EXPECT_EQ(copy->tipText(), "Copy");
  pointer.click(centre);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), command);
  EXPECT_TRUE(block->copied());
  EXPECT_EQ(copy->tip()->findChild<kest::KestText *>()->props().text, "Copied");

  block->setCommand("flutter --version");
  EXPECT_TRUE(block->copied());
  EXPECT_EQ(copy->tipText(), "Copied");
  EXPECT_EQ(copy->button()->findChild<kest::KestIcon *>()->props().icon, kCopiedIcon);
  EXPECT_EQ(text->text(), "flutter --version");
}

TEST(CommandBlockTest, Screenshots) {
  kest::test::screenshots(
      "commands", QSize(440, 250),
      [](KitHost &host) {
        test::prepareStudioHost(host);
        auto *copied = new CommandBlock("sudo apt-get install -y git curl unzip", &host);
        kest::test::stackChildren(
            {new CommandBlock("flutter doctor", &host),
             new CommandBlock("export PATH=\"$HOME/.tarnwick/flutter/bin:$PATH\"\nflutter precache --web", &host),
             copied},
            12, 12, 416);
        copied->copy();
      },
      {}, {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
