#include "app/ui/preview/preview_status_overlay.h"

#include "app/theme/app_theme.h"
#include "core/host/errors.h"
#include "engine/method_channel.h"
#include "kest/src/components/progress.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/text.h"
#include "tests/app/widgets/studio_host.h"
#include "tests/kest/support/screenshot.h"
#include "tests/app/ui/preview/sweep_shot.h"
#include "tests/support/test_support.h"

#include <QAccessible>
#include <QImageReader>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {
using kest::test::KitHost;
using Footer = PreviewStatusOverlay::Footer;

// A failure is told by its message alone, whatever kind of error carried it.
TEST(PreviewStatusOverlayTest, AFailureIsItsMessageAlone) {
  struct NotAnException {};
  const std::vector<std::pair<std::exception_ptr, QString>> cases{
      {std::make_exception_ptr(
           engine::PlatformException(QStringLiteral("load_failed"), QStringLiteral("The reload did not end in time."))),
       "The reload did not end in time."},
      {std::make_exception_ptr(engine::PlatformException(QStringLiteral("unavailable"))), "unavailable"},
      {std::make_exception_ptr(engine::MissingPluginException(QStringLiteral("No browser here."))), "No browser here."},
      {std::make_exception_ptr(TimeoutException(QStringLiteral("No answer in 5 s."))), "No answer in 5 s."},
      {std::make_exception_ptr(std::runtime_error("The address is no URL.")), "The address is no URL."},
      {std::make_exception_ptr(NotAnException{}), "Exception"},
  };
  for (const auto &[error, text] : cases)
    EXPECT_EQ(failureMessage(error), text);

  // The controller's failures come as their text form.
  const std::vector<std::pair<QString, QString>> texts{
      {"Exception: The Brevix runner did not start.", "The Brevix runner did not start."},
      {"Exception: PlatformException(load_failed, The reload did not end in time.)", "The reload did not end in time."},
      {"PlatformException(unavailable)", "unavailable"},
      {"The Brevix runner stopped with exit code 3.", "The Brevix runner stopped with exit code 3."},
      {"Exception: ", "Exception: "},
  };
  for (const auto &[text, message] : texts)
    EXPECT_EQ(failureMessage(text), message) << text.toStdString();
}

TEST(PreviewStatusOverlayTest, MessagesOfEveryPhase) {
  const std::vector<std::pair<PreviewPhase, QString>> cases{
      {PreviewPhase::idle, "Ready when you are"},
      {PreviewPhase::stopping, "Ready when you are"},
      {PreviewPhase::fetchingDependencies, "Fetching packages"},
      {PreviewPhase::startingBrevix, "Booting Brevix"},
      {PreviewPhase::waitingForServer, "Spinning up the server"},
      {PreviewPhase::loadingApp, "Loading the app"},
      {PreviewPhase::connecting, "Waking Flutter"},
      {PreviewPhase::ready, ""},
      {PreviewPhase::failed, "Something went sideways"},
  };
  for (const auto &[phase, text] : cases)
    EXPECT_EQ(overlayMessage(phase), text) << toString(phase).toStdString();
}

struct RuleCase {
  const char *name;
  PreviewPhase phase;
  std::optional<QString> error;
  bool loading;
  bool visible;
  QString title;
  QString art;
  std::optional<QString> detail;
  Footer footer;
};

TEST(PreviewStatusOverlayTest, RulesPickTitleArtDetailAndFooter) {
  const QString crash = "assets/quib-crash.webp", bored = "assets/lumo-bored.webp",
                running = "assets/lumo-running.webp", tumble = "Quib took a tumble";
  const std::vector<RuleCase> cases{
      {"live", PreviewPhase::ready, {}, false, false, "", running, {}, Footer::progress},
      {"ready while loading", PreviewPhase::ready, {}, true, true, "Loading the app", running, {},
       Footer::progress},
      {"loadingApp while loading", PreviewPhase::loadingApp, {}, true, true, "Loading the app", running, {},
       Footer::progress},
      {"connecting while loading", PreviewPhase::connecting, {}, true, true, "Waking Flutter", running, {},
       Footer::progress},
      {"connecting", PreviewPhase::connecting, {}, false, true, "Waking Flutter", running, {},
       Footer::progress},
      {"server starting while loading", PreviewPhase::waitingForServer, {}, true, true,
       "Spinning up the server", running, {}, Footer::progress},
      {"failed without text", PreviewPhase::failed, {}, false, true, tumble, crash, {}, Footer::none},
      {"white-space error", PreviewPhase::ready, QString(" \n\t "), false, true, tumble, crash, {},
       Footer::none},
      {"error over a live phase", PreviewPhase::ready, QString("  Reload failed: net::ERR_FAILED\n"), false,
       true, tumble, crash, QString("Reload failed: net::ERR_FAILED"), Footer::none},
      {"idle", PreviewPhase::idle, {}, false, true, "Ready when you are", bored, {}, Footer::stopped},
      {"stopping", PreviewPhase::stopping, {}, true, true, "Ready when you are", bored, {}, Footer::stopped},
  };
  PreviewStatusOverlay overlay(PreviewPhase::idle, {}, false);
  for (const RuleCase &c : cases) {
    SCOPED_TRACE(c.name);
    overlay.setState(c.phase, c.error, c.loading);
    EXPECT_EQ(overlay.overlayVisible(), c.visible);
    EXPECT_EQ(overlay.isHidden(), !c.visible);
    EXPECT_EQ(overlay.title(), c.title);
    EXPECT_EQ(overlay.artAsset(), c.art);
    EXPECT_EQ(overlay.detail(), c.detail);
    EXPECT_EQ(overlay.footer(), c.footer);
    EXPECT_EQ(overlay.progress()->isHidden(), c.footer != Footer::progress);
    EXPECT_EQ(overlay.stoppedText()->isHidden(), c.footer != Footer::stopped);
  }
}

TEST(PreviewStatusOverlayTest, AnnouncesItsTitleAsAStatus) {
  KitHost host(buildDarkTheme(), QSize(300, 300));
  auto *overlay = new PreviewStatusOverlay(PreviewPhase::waitingForServer, {}, false, &host);
  host.show();
  QAccessibleInterface *access = QAccessible::queryAccessibleInterface(overlay);
  ASSERT_TRUE(access);
  EXPECT_EQ(access->role(), QAccessible::StatusBar);
  EXPECT_EQ(access->text(QAccessible::Name), "Spinning up the server");
  overlay->setState(PreviewPhase::failed, QString("exit code 1"), false);
  EXPECT_EQ(access->text(QAccessible::Name), "Quib took a tumble");
}

TEST(PreviewStatusOverlayTest, ArtIsDecodedAndSharpAtRatioTwo) {
  ASSERT_TRUE(QImageReader::supportedImageFormats().contains("webp"))
      << "the Qt image-format plug-ins (WebP) are not installed";
  for (const QString asset : {"assets/lumo-bored.webp", "assets/lumo-running.webp", "assets/quib-crash.webp"}) {
    const QImage art = PreviewStatusOverlay::art(asset);
    ASSERT_FALSE(art.isNull()) << asset.toStdString();
    EXPECT_GE(std::min(art.width(), art.height()), 560) << asset.toStdString();
    EXPECT_TRUE(art.hasAlphaChannel());
  }
}

// The art is decoded from the application's first turns, not when the first
// overlay (a project opening) asks for it.
TEST(PreviewStatusOverlayTest, ArtDecodingStartsWithTheApplication) {
  EXPECT_TRUE(test::waitUntil([] { return PreviewStatusOverlay::artDecodingStarted(); }, std::chrono::seconds(120)))
      << "no overlay was made and the art's decoding did not start";
}

TEST(PreviewStatusOverlayTest, ArtSideFollowsTheShorterSide) {
  KitHost host(buildDarkTheme(), QSize(1000, 1000));
  auto *overlay = new PreviewStatusOverlay(PreviewPhase::connecting, {}, false, &host);
  host.show();
  const std::vector<std::pair<QSize, int>> cases{
      {{400, 150}, 96}, {{1000, 1000}, 280}, {{300, 420}, 150}, {{90, 90}, 96}};
  for (const auto &[size, side] : cases) {
    overlay->setGeometry(QRect(QPoint(), size));
    EXPECT_EQ(overlay->artSide(), side) << size.width() << "x" << size.height();
    EXPECT_EQ(overlay->artRect().size(), QSize(side, side));
  }
  // The column: art, 20, title, 16, a footer box 0.55 of the art wide.
  overlay->setGeometry(0, 0, 600, 600);
  const QRect art = overlay->artRect(), title = overlay->titleRect();
  EXPECT_EQ(title.top(), art.bottom() + 1 + 20);
  EXPECT_EQ(title.left(), 28);
  EXPECT_EQ(title.width(), 600 - 56);
  const QRect bar = kest::KestWidget::boxGeometry(overlay->progress());
  EXPECT_EQ(bar.width(), int(std::round(280 * 0.55)));
  EXPECT_EQ(bar.height(), 3);
  EXPECT_EQ(bar.top(), title.bottom() + 1 + 16 + 8);
}

// The layout that gives the art its box begins scaling it on a worker, with
// no paint yet, to the picture a paint would make; the next overlay of that
// size (the next project's) finds it kept.
TEST(PreviewStatusOverlayTest, TheLayoutScalesTheArtAheadAndTheNextOverlayFindsItKept) {
  const QString asset = QStringLiteral("assets/lumo-running.webp");
  const QImage art = PreviewStatusOverlay::art(asset);
  ASSERT_FALSE(art.isNull());
  KitHost host(buildDarkTheme(), QSize(500, 500));
  // Never shown, so never painted; a side no other test uses.
  const auto laidOut = [&] {
    auto *overlay = new PreviewStatusOverlay(PreviewPhase::waitingForServer, {}, false, &host);
    overlay->setGeometry(0, 0, 466, 466);
    overlay->setState(PreviewPhase::connecting, {}, false);
    EXPECT_EQ(overlay->artAsset(), asset);
    return overlay;
  };
  PreviewStatusOverlay *first = laidOut();
  ASSERT_EQ(first->artRect().size(), QSize(233, 233));
  const QSize device = (QSizeF(first->artRect().size()) * first->devicePixelRatioF()).toSize();
  const QFuture<QImage> scaled = PreviewStatusOverlay::keptScaledArt(asset, device);
  ASSERT_TRUE(scaled.isValid()) << "the layout began no scaling";
  EXPECT_EQ(scaled.result(), art.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation));

  delete first;
  laidOut();
  EXPECT_EQ(PreviewStatusOverlay::keptScaledArt(asset, device).result().cacheKey(), scaled.result().cacheKey());
}

TEST(PreviewStatusOverlayTest, LongDetailKeepsFourLines) {
  KitHost host(buildDarkTheme(), QSize(320, 600));
  test::prepareStudioHost(host);
  QString log;
  for (int i = 0; i < 40; ++i)
    log += QStringLiteral("lib/main.dart:%1: Error: something is wrong here. ").arg(i);
  auto *overlay = new PreviewStatusOverlay(PreviewPhase::failed, log, false, &host);
  overlay->setGeometry(host.rect());
  host.show();
  const double lineHeight = 12 * 1.35;
  EXPECT_LE(overlay->detailRect().height(), int(std::ceil(4 * lineHeight)) + 1);
  EXPECT_GT(overlay->detailRect().height(), int(3 * lineHeight));
}

// Shows the failure overlay of `detail` on `host` (the phone's screen) and
// checks that the detail's box lies on it; the detail as laid out there.
kest::TextLayout detailOnScreen(KitHost &host, const QString &detail) {
  test::prepareStudioHost(host);
  auto *overlay = new PreviewStatusOverlay(PreviewPhase::failed, detail, false, &host);
  overlay->setGeometry(host.rect());
  host.show();
  const QRect box = overlay->detailRect();
  EXPECT_GE(box.left(), 0);
  EXPECT_LE(box.right(), host.width() - 1);
  kest::TextLayout laid = kest::measureText(detail, overlay->detailStyle(), box.width(), 4);
  EXPECT_FALSE(laid.exceededMaxLines) << "cut at " << box.width();
  EXPECT_LE(laid.height, box.height() + 0.5);
  return laid;
}

// The build failure's sentence shows whole within its four lines on the
// phone's screen as an 800 by 600 pane shows it, and at the compact
// window's least.
TEST(PreviewStatusOverlayTest, TheBuildFailureShowsWholeOnThePhone) {
  const QString detail = QStringLiteral("The project failed to build, so the server is not running. The server "
                                        "log has the errors \u2014 it starts again as soon as the project builds.");
  for (const int width : {225, 237}) {
    SCOPED_TRACE(width);
    KitHost host(buildDarkTheme(), QSize(width, 513));
    detailOnScreen(host, detail);
  }
}

// What a user has to type stays whole on one line, and the sentence around
// it whole, on the phone's screen at its narrowest (the compact window's
// least) and as the pane shows it.
TEST(PreviewStatusOverlayTest, ANameToTypeStaysWholeOnItsLine) {
  const QString name = QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1");
  const QString detail = "The preview can't run as root with its sandbox on: set " + name +
                         ", or run as your own user.";
  for (const int width : {225, 237, 300}) {
    SCOPED_TRACE(width);
    KitHost host(buildDarkTheme(), QSize(width, 513));
    const kest::TextLayout laid = detailOnScreen(host, detail);
    bool whole = false;
    for (int i = 0; i < laid.lineCount; ++i) {
      const QTextLine line = laid.layout->lineAt(i);
      if (detail.mid(line.textStart(), line.textLength()).contains(name))
        whole = true;
    }
    EXPECT_TRUE(whole);
  }
  kest::test::screenshots(
      "overlay-as-root", QSize(237, 513),
      [&](KitHost &host) {
        test::prepareStudioHost(host);
        (new PreviewStatusOverlay(PreviewPhase::failed, detail, false, &host))->setGeometry(host.rect());
      },
      {}, {buildLightTheme(), buildDarkTheme()});
}

// WCAG contrast of two opaque colours.
double contrast(QColor a, QColor b) {
  const double la = kest::Color(a.rgba()).computeLuminance(), lb = kest::Color(b.rgba()).computeLuminance();
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `color` over the overlay's fill.
QColor overPlaceholder(kest::Color color) {
  const QColor fill = QColor::fromRgba(kPreviewPlaceholder);
  const double a = color.opacity();
  return QColor::fromRgbF(float(a * color.red() / 255 + (1 - a) * fill.redF()),
                          float(a * color.green() / 255 + (1 - a) * fill.greenF()),
                          float(a * color.blue() / 255 + (1 - a) * fill.blueF()));
}

// On the always-dark overlay the bar's track shows as a dim track in both
// themes (neither a full bright bar nor nothing), and the sweep stands out
// from it.
TEST(PreviewStatusOverlayTest, TheBarIsATrackInBothThemes) {
  for (const auto &theme : {buildLightTheme(), buildDarkTheme()}) {
    SCOPED_TRACE(theme->brightness() == kest::Brightness::dark ? "dark" : "light");
    KitHost host(theme, QSize(420, 520));
    test::prepareStudioHost(host);
    auto *overlay = new PreviewStatusOverlay(PreviewPhase::loadingApp, {}, true, &host);
    overlay->setGeometry(host.rect());
    host.show();
    const QImage shot = host.grab().toImage();
    const QRect bar = kest::KestWidget::boxGeometry(overlay->progress());
    // The dimmest pixel along the bar's middle row is its track.
    QColor track = Qt::white;
    for (int x = bar.left() + 2; x < bar.right() - 1; ++x) {
      const QColor at = shot.pixelColor(x, bar.center().y());
      if (kest::Color(at.rgba()).computeLuminance() < kest::Color(track.rgba()).computeLuminance())
        track = at;
    }
    const QColor fill = QColor::fromRgba(kPreviewPlaceholder);
    EXPECT_GE(contrast(track, fill), 1.4) << track.name().toStdString();
    EXPECT_LE(contrast(track, fill), 2.5) << track.name().toStdString();
    const QColor sweep = overPlaceholder(overlay->progress()->look().indicator);
    EXPECT_GE(contrast(sweep, track), 4.5) << sweep.name().toStdString();
  }
}

// A phase change under the same theme keeps the bar's theme; a new theme
// gives it a new one in that theme's brightness.
TEST(PreviewStatusOverlayTest, TheBarsThemeIsCopiedOncePerTheme) {
  KitHost host(buildLightTheme(), QSize(420, 520));
  test::prepareStudioHost(host);
  auto *overlay = new PreviewStatusOverlay(PreviewPhase::waitingForServer, {}, false, &host);
  overlay->setGeometry(host.rect());
  host.show();
  const kest::KestThemeData::Ptr first = kest::KestTheme::forWidget(overlay->progress());
  ASSERT_NE(first, nullptr);
  overlay->setState(PreviewPhase::loadingApp, {}, true);
  overlay->setState(PreviewPhase::connecting, {}, true);
  EXPECT_EQ(kest::KestTheme::forWidget(overlay->progress()), first);

  host.theme()->setData(buildDarkTheme());
  const kest::KestThemeData::Ptr dark = kest::KestTheme::forWidget(overlay->progress());
  ASSERT_NE(dark, nullptr);
  EXPECT_NE(dark, first);
  EXPECT_EQ(dark->brightness(), kest::Brightness::dark);
}

TEST(PreviewStatusOverlayTest, Screenshots) {
  struct Shot {
    const char *name;
    PreviewPhase phase;
    std::optional<QString> error;
    bool loading;
  };
  const std::vector<Shot> shots{
      {"overlay-idle", PreviewPhase::idle, {}, false},
      {"overlay-loading", PreviewPhase::loadingApp, {}, true},
      {"overlay-connecting", PreviewPhase::connecting, {}, false},
      {"overlay-failed", PreviewPhase::failed,
       QString("Build failed: lib/main.dart:12:3: Error: Expected ';' after this.\n  runApp(const App())\n"),
       false},
  };
  PreviewStatusOverlay::art(QStringLiteral("assets/quib-crash.webp")); // decoded before the shots
  for (const Shot &shot : shots) {
    test::SweepShot sweep;
    const kest::test::Shots images = kest::test::screenshots(
        shot.name, QSize(420, 520),
        [&](KitHost &host) {
          test::prepareStudioHost(host);
          auto *overlay = new PreviewStatusOverlay(shot.phase, shot.error, shot.loading, &host);
          overlay->setGeometry(host.rect());
        },
        [&](KitHost &host) { sweep.prepare(host); }, {buildLightTheme(), buildDarkTheme()});
    for (const auto &image : images.shots) {
      EXPECT_EQ(kest::test::probe(image.image, {3, 3}).rgba(), kPreviewPlaceholder) << shot.name;
      if (!sweep.bar.isEmpty()) {
        EXPECT_TRUE(sweep.inked(image.image)) << shot.name << ": no sweep in the bar";
      }
    }
  }
}

} // namespace
} // namespace tarnwick
