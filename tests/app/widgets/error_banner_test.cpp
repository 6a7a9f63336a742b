/*
 * Checks the error banner: its message, an optional log in a scrolling box, and a copy button that
 * puts the failure on the clipboard. BannerScene places a banner of a given width in a host, and
 * the tests then work it through a simulated pointer, sent Qt events or direct calls. Deferred
 * work, such as menus and fades, needs ManualClock::flush() or an advanced clock before it is
 * read. Looks are checked on rendered images, by locating ink of a known colour or by measuring
 * how far ink stands out from the fill.
 */
#include "app/widgets/error_banner.h"

#include "app/theme/app_theme.h"
#include "app/widgets/copy_button_p.h"
#include "kest/src/raw_components/overflow_fade.h"
#include "app/widgets/selectable_text_p.h"
#include "kest/src/components/context_menu.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"
#include "tests/app/widgets/ink_contrast.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/src/components/pointer.h"
#include "tests/kest/src/components/probes.h"
#include "tests/kest/support/manual_clock.h"
#include "tests/kest/support/screenshot.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick {
namespace {
using kest::test::KitHost;
using kest::test::ManualClock;

struct BannerScene : test::StudioScene {
  BannerScene() : StudioScene(buildLightTheme(), QSize(480, 360)) {}
  // The height follows from the width, as wrapped text needs, and the box stands at (20, 20), an
  // offset the pixel tests add back. show() is needed because Qt leaves a child hidden when it is
  // created under a parent that is already visible.
  ErrorBanner *banner(ErrorBannerProps props, int width = 400) {
    auto *b = new ErrorBanner(std::move(props), &host);
    kest::KestWidget::placeBox(b, QRect(20, 20, width, b->heightForWidth(width)));
    b->show();
    return b;
  }
};

// Builds the clipboard text expected for a failure with details: the message, a blank line, then
// the details in a Markdown code fence.
QString fenced(const QString &message, const QString &log) {
  return message + "\n\n```\n" + log + "\n```";
}

TEST(ErrorBannerTest, TheLogDecidesTheButtonAndTheOutputWinsTheClipboard) {
  const QString m = "Flutter could not be installed.", l = "exit code 1", o = "full output";
  // The log alone decides whether there are a button and a box; null and empty both count as none.
  // The clipboard takes the output if it is not empty, otherwise the log, otherwise just the
  // message. So a message with output but no log has no button, yet copyText() still yields both.
  const struct {
    ErrorBannerProps props;
    bool button;
    QString clipboard;
  } cases[] = {
      {{m}, false, m},
      {{m, l}, true, fenced(m, l)},
      {{m, l, o}, true, fenced(m, o)},
      {{m, l, QString()}, true, fenced(m, l)},
      {{m, std::nullopt, o}, false, fenced(m, o)},
      {{m, QString(), o}, false, fenced(m, o)},
  };
  BannerScene scene;
  scene.start();
  for (const auto &c : cases) {
    const QString label = c.props.log.value_or("-") + "/" + c.props.output.value_or("-");
    EXPECT_EQ(ErrorBanner::copyText(c.props), c.clipboard) << label.toStdString();
    auto *banner = scene.banner(c.props);
    EXPECT_EQ(banner->copyButton() != nullptr, c.button) << label.toStdString();
    EXPECT_EQ(banner->logBox() != nullptr, c.button) << label.toStdString();
    if (c.button) {
      QGuiApplication::clipboard()->clear();
      scene.pointer->click(scene.centreOf(banner->copyButton()->button()));
      EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard) << label.toStdString();
      EXPECT_TRUE(banner->copied());
    }
    // Each banner gets the same place, so the old one has to go before the next is clicked.
    delete banner;
  }
}

TEST(ErrorBannerTest, ItsTextsKeepTheirLineHeightsAndTheIconSitsOnTheFirstLine) {
  BannerScene scene;
  auto *banner = scene.banner({"First line of the failure message that wraps onto a second line",
                               "one\ntwo\nthree"},
                              300);
  scene.start();
  // Muted at 14 x 20/14; the log 10.5 x 1.4, in the monospace family.
  EXPECT_DOUBLE_EQ(banner->messageText()->lineHeight(), 20);
  EXPECT_EQ(banner->messageText()->height(), 40);
  // Three lines make 44.1, rounded up to 45 so the last line is not clipped.
  EXPECT_EQ(banner->logText()->heightForWidth(banner->logText()->width()), 45); // 3 x 14.7
  EXPECT_EQ(banner->logText()->style().fontFamily, kMonoFont);
  EXPECT_EQ(QFontInfo(kest::toQFont(banner->logText()->style())).family(), kest::monoFontFamily());
  EXPECT_EQ(banner->messageText()->style().color,
            scene.host.theme()->data()->colorScheme()->destructive());
  // The copy button is one line square.
  EXPECT_EQ(kest::KestWidget::boxGeometry(banner->copyButton()).size(), QSize(20, 20));

  // The icon's ink is centred on the message's first line (10 inside the box).
  const QImage image = scene.host.render(2);
  const QColor destructive = kest::toQColor(scene.host.theme()->data()->colorScheme()->destructive());
  // 20 is where banner() puts the box, 12 and 10 are its inner padding. The image is rendered at
  // 2x, so the loops double these coordinates.
  const int left = 20 + 12, top = 20 + 10;
  int first = -1, last = -1;
  for (int y = top * 2; y < (top + 20) * 2; ++y)
    for (int x = left * 2; x < (left + 14) * 2; ++x) {
      const QColor c = image.pixelColor(x, y);
      // Near matches are enough, with 40 of slack in red and green, but faint antialiased edges
      // stay out so they do not stretch the measured ink.
      if (c.alpha() > 200 && std::abs(c.red() - destructive.red()) < 40 &&
          std::abs(c.green() - destructive.green()) < 40) {
        if (first < 0)
          first = y;
        last = y;
      }
    }
  ASSERT_GE(first, 0);
  // Half of first + last + 1 is the ink's centre in image pixels, and halving again brings it back
  // to logical ones. Rows 70 to 89 give 160 / 4 = 40, which is top + 10 for a top of 30.
  EXPECT_NEAR((first + last + 1) / 4.0, top + 10, 1.0);
  EXPECT_EQ(banner->messageText()->mapTo(&scene.host, QPoint()).y(), top);
}

QString longLog(int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i)
    lines << QStringLiteral("line %1 of the installer's log").arg(i);
  return lines.join('\n');
}

TEST(ErrorBannerTest, ALongLogScrollsInsideItsBoxAndTheBannerGrowsNoFurther) {
  BannerScene scene;
  auto *banner = scene.banner({"Install failed.", longLog(400)});
  scene.start();
  // Whole lines of 10.5 x 1.4 within 150: ten, no sliver of the eleventh.
  EXPECT_EQ(banner->logBox()->height(), 147);
  EXPECT_EQ(banner->heightForWidth(400), 10 + 20 + 8 + 147 + 10);
  // 400 lines of 14.7 are 5880 high; less the 147 in view, 5733 remain to scroll, above the bound
  // of 5600.
  EXPECT_GT(banner->logBox()->maxOffset(), 400 * 14);
  // The text leaves the wheel to the box around it (Qt passes an ignored
  // wheel from the platform on to the parents).
  const QPointF at = scene.centreOf(banner->logBox());
  QWheelEvent wheel(banner->logText()->viewport()->mapFrom(&scene.host, at.toPoint()),
                    scene.host.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(banner->logText()->viewport(), &wheel);
  EXPECT_FALSE(wheel.isAccepted());
  banner->logBox()->setOffset(200);
  EXPECT_EQ(banner->logBox()->offset(), 200);
}

// Rows `top` to `bottom` of the banner against its own fill at its left
// padding.
int rowContrast(const QImage &image, const ErrorBanner *banner, int top, int bottom) {
  // The image shows the whole window, so the banner's rows are shifted by its place there. The
  // fill is sampled 4 pixels in, left of the text that starts at 12. Coordinates are used
  // unscaled, so the image has to be rendered at 1x.
  const QPoint origin = banner->mapTo(banner->window(), QPoint(0, 0));
  return test::inkContrast(image, QRect(origin + QPoint(12, top), QSize(banner->width() - 24, bottom - top)),
                           image.pixelColor(origin + QPoint(4, top)));
}

TEST(ErrorBannerTest, ALongLogFadesOutWhereMoreLiesBeyond) {
  BannerScene scene;
  auto *banner = scene.banner({"Install failed.", longLog(40)});
  scene.start();
  auto *fade = qobject_cast<kest::KestOverflowFade *>(banner->logBox()->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  const QRect box = banner->logBox()->geometry();
  const int line = int(banner->logText()->lineHeight());
  struct Case {
    const char *name;
    double offset;
    bool top, bottom;
  } cases[] = {{"start", 0, false, true}, {"middle", 100, true, true}, {"end", 1e6, true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The offset 1e6 lies far beyond the end, and setOffset() is relied on to stop at the last
    // position.
    banner->logBox()->setOffset(c.offset);
    ManualClock::flush();
    EXPECT_EQ(fade->fadesTop(), c.top);
    EXPECT_EQ(fade->fadesBottom(), c.bottom);
    const QImage image = scene.host.render();
    // The fourth band of rows is far from both edges, so it gives the unfaded contrast that the
    // first and last bands are held against.
    const int middle = rowContrast(image, banner, box.top() + 3 * line, box.top() + 4 * line);
    const int first = rowContrast(image, banner, box.top(), box.top() + line);
    const int last = rowContrast(image, banner, box.bottom() + 1 - line, box.bottom() + 1);
    EXPECT_GT(middle, 60);
    // Comparing two booleans tests both directions: a faded edge must fall below 70 % of the
    // middle, and an unfaded one must not.
    EXPECT_EQ(first < middle * 0.7, c.top) << first << " against " << middle;
    EXPECT_EQ(last < middle * 0.7, c.bottom) << last << " against " << middle;
  }
  // A log that fits has nothing to fade.
  banner->setLog("exit code 1");
  ManualClock::flush();
  EXPECT_FALSE(fade->isEnabled());
}

TEST(ErrorBannerTest, CopiedHoldsUntilATextChanges) {
  BannerScene scene;
  auto *banner = scene.banner({"Install failed.", "exit code 1", "everything"});
  scene.start();
  CopyButton *copy = banner->copyButton();
  // Hovering brings up the tip, which tipLabel() below needs: it looks the label up again at each
  // call and expects a live tip.
  scene.pointer->moveTo(scene.centreOf(copy->button()));
  ASSERT_TRUE(copy->tip());
  auto tipLabel = [&] { return copy->tip()->findChild<kest::KestText *>()->props().text; };
  EXPECT_EQ(tipLabel(), "Copy error and output");
  EXPECT_EQ(copy->button()->iconProps().semanticsLabel, "Copy error and output");
  scene.pointer->click(scene.centreOf(copy->button()));
  // The shown tip follows at once.
  EXPECT_EQ(tipLabel(), "Copied");
  EXPECT_EQ(copy->button()->findChild<kest::KestIcon *>()->props().icon, kCopiedIcon);

  // Setting equal texts must not reset the copied state; a changed log or message must.
  banner->setProps({"Install failed.", "exit code 1", "everything"});
  EXPECT_TRUE(banner->copied());
  EXPECT_EQ(copy->tipText(), "Copied");
  banner->setLog("exit code 2");
  EXPECT_FALSE(banner->copied());
  EXPECT_EQ(tipLabel(), "Copy error and output");
  EXPECT_EQ(copy->button()->findChild<kest::KestIcon *>()->props().icon, kCopyIcon);
  banner->copy();
  banner->setMessage("Another failure.");
  EXPECT_FALSE(banner->copied());
}

TEST(ErrorBannerTest, DeletingTheBannerRightAfterACopyRaisesNothing) {
  BannerScene scene;
  QPointer<ErrorBanner> banner = scene.banner({"Install failed.", "exit code 1"});
  scene.start();
  scene.pointer->click(scene.centreOf(banner->copyButton()->button()));
  delete banner.data();
  // Runs whatever the click left queued, now that the banner is gone; a callback that still used
  // it would surface here.
  ManualClock::flush();
  EXPECT_TRUE(banner.isNull());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), fenced("Install failed.", "exit code 1"));
}

// A right click on the text, as Qt delivers it after the press.
void rightClick(SelectableText *text, QPoint local = {4, 4}) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, local, text->viewport()->mapToGlobal(local));
  QCoreApplication::sendEvent(text->viewport(), &event);
  ManualClock::flush();
}

// Returns null when the menu has no column, the index is past the end or the entry is some other
// widget, so callers assert on the result before using it.
kest::KestContextMenuItem *menuEntry(kest::KestContextMenu *menu, int index) {
  if (!menu->column())
    return nullptr;
  QLayoutItem *item = menu->column()->flexLayout()->itemAt(index);
  return item ? qobject_cast<kest::KestContextMenuItem *>(item->widget()) : nullptr;
}

QString entryLabel(kest::KestContextMenuItem *entry) {
  return entry->findChild<kest::KestText *>()->props().text;
}

TEST(ErrorBannerTest, MessageAndLogOfferTheKitsCopyAndSelectAll) {
  BannerScene scene;
  auto *banner = scene.banner({"Install failed.", "exit code 1"});
  scene.start();
  for (auto [text, menu] : {std::pair(banner->messageText(), banner->messageMenu()),
                            std::pair(banner->logText(), banner->logMenu())}) {
    ASSERT_EQ(menu->target(), text);
    rightClick(text);
    scene.clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(menu->isOpen());
    kest::KestContextMenuItem *copy = menuEntry(menu, 0), *all = menuEntry(menu, 1);
    ASSERT_TRUE(copy && all);
    EXPECT_EQ(entryLabel(copy), "Copy");
    EXPECT_EQ(entryLabel(all), "Select All");
    EXPECT_FALSE(copy->itemProps().enabled); // nothing selected yet
    scene.pointer->click(scene.centreOf(all->button()));
    EXPECT_FALSE(menu->isOpen());
    // selectedText() marks line breaks with U+2029 rather than a newline, so this direct
    // comparison holds only for one-line texts like these.
    EXPECT_EQ(text->textCursor().selectedText(), text->text());

    rightClick(text);
    scene.clock.advance(std::chrono::milliseconds(200));
    copy = menuEntry(menu, 0);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->itemProps().enabled);
    QGuiApplication::clipboard()->clear();
    scene.pointer->click(scene.centreOf(copy->button()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text->text());
    scene.clock.advance(std::chrono::milliseconds(200));
  }
}

// The log's small text reads on the banner's wash (WCAG AA, 4.5:1) also
// where the text around the banner is the muted colour, as in a dialog.
TEST(ErrorBannerTest, TheLogReadsOnTheWashInBothThemes) {
  QRect logBox;
  const kest::test::Shots shots = kest::test::screenshots(
      "banner-muted-ambient", QSize(440, 140),
      [&](KitHost &host) {
        test::prepareStudioHost(host);
        auto *area = new QWidget(&host);
        area->setGeometry(host.rect());
        // The muted colour becomes the ambient text colour before the banner is made, so a log
        // that inherited its colour would be drawn muted in the shots.
        kest::KestDefaultTextStyle::merge(
            area, {.color = kest::KestTheme::forWidget(&host)->colorScheme()->mutedForeground()});
        auto *banner = new ErrorBanner({"The Flutter SDK download failed.", "error: HTTP 503 from the mirror"}, area);
        kest::test::stackChildren({banner}, 12, 12, 416);
      },
      [&](KitHost &host) {
        const SelectableText *log = host.findChild<ErrorBanner *>()->logText();
        // Kept for the loop after the shots; it is in logical pixels and doubled there for the 2x
        // images.
        logBox = QRect(log->mapTo(&host, QPoint()), log->size());
      },
      {buildLightTheme(), buildDarkTheme()});
  for (const kest::test::Shot &shot : shots.shots) {
    SCOPED_TRACE(shot.path.toStdString());
    if (shot.devicePixelRatio != 2)
      continue; // 10.5-pixel strokes reach their colour only at 2x
    const kest::KestThemeData::Ptr theme = shot.brightness == kest::Brightness::dark ? buildDarkTheme() : buildLightTheme();
    const kest::KestColorScheme &scheme = *theme->colorScheme();
    // The log stands on the destructive colour at 8 % over the theme's background, so the ratio is
    // taken against that blend.
    const kest::Color ground = kest::test::over(scheme.destructive().withOpacity(0.08), scheme.background());
    const QRect pixels(logBox.topLeft() * 2, logBox.size() * 2);
    // This inkContrast() is the kit's and yields a ratio; the one behind rowContrast() yields a
    // channel difference from 0 to 255.
    EXPECT_GE(kest::test::inkContrast(shot.image, pixels, ground), 4.5);
  }
}


TEST(ErrorBannerTest, Screenshots) {
  kest::test::screenshots(
      "banner", QSize(440, 390),
      [](KitHost &host) {
        test::prepareStudioHost(host);
        QStringList lines;
        for (int i = 0; i < 20; ++i)
          lines << QStringLiteral("[%1] flutter: resolving dependencies...").arg(i);
        auto *copied = new ErrorBanner({"Git could not be installed. Check your connection and try again.",
                                        "error: unable to access 'https://example.invalid/'", "x"},
                                       &host);
        kest::test::stackChildren(
            {new ErrorBanner({"Flutter could not be found on this computer."}, &host),
             new ErrorBanner({"The Flutter SDK download failed.", lines.join('\n')}, &host), copied},
            12, 12, 416);
        // Called after the banners are placed, so that the shot shows the third one in its copied
        // state.
        copied->copy();
      },
      {}, {buildLightTheme(), buildDarkTheme()});
}

} // namespace
} // namespace tarnwick
