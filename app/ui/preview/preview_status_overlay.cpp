#include "app/ui/preview/preview_status_overlay.h"

#include "app/theme/app_theme.h"
#include "core/host/errors.h"
#include "engine/method_channel.h"
#include "kest/src/components/dialog.h"
#include "kest/src/components/progress.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/text.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QFuture>
#include <QHash>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

namespace tarnwick {
using namespace kest;

namespace {

constexpr int kTextMargin = 28;
constexpr int kNarrowTextMargin = 12;
constexpr int kMinArt = 96;
constexpr int kMaxArt = 280;
constexpr int kTitleGap = 20;
constexpr int kDetailGap = 8;
constexpr int kFooterGap = 16;
constexpr int kFooterHeight = 20;
constexpr double kFooterWidth = 0.55;
constexpr int kDetailLines = 4;
constexpr double kDetailSize = 12;
constexpr double kLeastDetailSize = 10;
constexpr double kLineHeight = 1.35;
// The bar on the always-dark overlay, whatever the theme: a dim white track
// under a bright sweep.
constexpr quint32 kProgressTrack = 0x29FFFFFF;
constexpr quint32 kProgressSweep = 0xF0FFFFFF;

const QString kCrashArt = QStringLiteral("assets/quib-crash.webp");
const QString kBoredArt = QStringLiteral("assets/lumo-bored.webp");
const QString kRunningArt = QStringLiteral("assets/lumo-running.webp");

// The three pictures, decoded once for the process on a worker thread, so
// no overlay waits for them (the WebP decodes take a tenth of a second).
std::atomic<bool> artStarted = false;

const QFuture<QHash<QString, QImage>> &decodedArt() {
  static const QFuture<QHash<QString, QImage>> decoding = QtConcurrent::run([] {
    artStarted = true;
    QHash<QString, QImage> pictures;
    for (const QString &asset : {kCrashArt, kBoredArt, kRunningArt}) {
      QImageReader reader(QStringLiteral(":/") + asset);
      QImage image = reader.read();
      if (image.isNull())
        qWarning("Preview art %s: %s", qPrintable(asset), qPrintable(reader.errorString()));
      pictures.insert(asset, image);
    }
    return pictures;
  });
  return decoding;
}

// The pictures can be read: result() hands them over before the worker
// marks the run finished, so a caller that waited on them may still see it
// unfinished for a moment.
bool artDecoded() { return decodedArt().isResultReadyAt(0); }

// The decoding starts at the application's first turn, so no overlay's
// turn (a project opening) starts it or waits for it.
void decodeArtAtStart() {
  QTimer::singleShot(0, QCoreApplication::instance(), [] { decodedArt(); });
}

// An asset's picture smooth-scaled to a device size, made on the kit's
// worker from the layout that knows the size, so the first paint, later in
// the same turn, finds it made instead of scaling it on the UI thread. Not
// Qt's own pool: the raster engine splits its large fills onto that one and
// waits for them. One size an asset is kept for the process, so the next
// overlay of that size (the next project's) scales nothing.
struct ScaledArt {
  QSize device;
  QFuture<QImage> picture;
  // Set when another size replaced it, so a scaling not begun is skipped.
  std::shared_ptr<std::atomic<bool>> dropped;
};

QHash<QString, ScaledArt> &keptArt() {
  static QHash<QString, ScaledArt> kept;
  return kept;
}

// Only with the art decoded; on the UI thread.
QFuture<QImage> scaleArt(const QString &asset, QSize device) {
  ScaledArt &entry = keptArt()[asset];
  if (entry.device != device || !entry.picture.isValid()) {
    if (entry.dropped)
      *entry.dropped = true;
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    entry = {device,
             QtConcurrent::run(KestDialogRoute::blurPool(),
                               [source = PreviewStatusOverlay::art(asset), device, dropped] {
                                 return *dropped ? QImage()
                                                 : source.scaled(device, Qt::KeepAspectRatio,
                                                                 Qt::SmoothTransformation);
                               }),
             dropped};
  }
  return entry.picture;
}

// The widest word of `text`: a detail may name what a user has to type (an
// environment variable, a command), which must not break.
double widestWord(const QString &text, const TextStyle &style) {
  const QFontMetricsF metrics(toQFont(style));
  double widest = 0;
  for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    widest = std::max(widest, metrics.horizontalAdvance(word));
  return widest;
}

bool resting(PreviewPhase phase) { return phase == PreviewPhase::idle || phase == PreviewPhase::stopping; }

// Lines of `text` laid out at `width`; the last kept line ends in an
// ellipsis when more would follow.
void drawParagraph(QPainter &painter, const QString &text, const TextStyle &style, const QRectF &box,
                   std::optional<int> maxLines) {
  const TextLayout laid = measureText(text, style, box.width(), maxLines);
  const QFont font = toQFont(style);
  painter.setFont(font);
  painter.setPen(toQColor(style.color.value_or(Color(0xFFFFFFFF))));
  QTextLayout &layout = *laid.layout;
  // Only the kept lines: the rest of a cut paragraph is laid out unplaced.
  for (int i = 0; i < laid.lineCount; ++i) {
    const QTextLine line = layout.lineAt(i);
    const bool cut = laid.exceededMaxLines && i == laid.lineCount - 1;
    QString part = text.mid(line.textStart(), cut ? -1 : line.textLength()).trimmed();
    if (cut)
      part = QFontMetricsF(font).elidedText(part.simplified(), Qt::ElideRight, box.width());
    const QRectF lineBox(box.left(), box.top() + line.y(), box.width(), line.height());
    painter.drawText(lineBox, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, part);
  }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(decodeArtAtStart)

QString failureMessage(std::exception_ptr error) {
  try {
    if (error)
      std::rethrow_exception(error);
  } catch (const engine::PlatformException &e) {
    return e.message().value_or(e.code());
  } catch (const engine::MissingPluginException &e) {
    return e.message();
  } catch (const AppException &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    // No message of its own: the error's text form below tells it.
  }
  return errorText(error);
}

QString failureMessage(const QString &text) {
  QString message = text;
  const QString generic = QStringLiteral("Exception: ");
  if (message.startsWith(generic))
    message = message.mid(generic.size());
  const QString platform = QStringLiteral("PlatformException(");
  if (message.startsWith(platform) && message.endsWith(QLatin1Char(')'))) {
    const QString inner = message.mid(platform.size(), message.size() - platform.size() - 1);
    const qsizetype comma = inner.indexOf(QStringLiteral(", "));
    message = comma < 0 ? inner : inner.mid(comma + 2);
  }
  return message.isEmpty() ? text : message;
}

QString overlayMessage(PreviewPhase phase) {
  switch (phase) {
  case PreviewPhase::idle:
  case PreviewPhase::stopping:
    return QStringLiteral("Ready when you are");
  case PreviewPhase::fetchingDependencies:
    return QStringLiteral("Fetching packages");
  case PreviewPhase::startingBrevix:
    return QStringLiteral("Booting Brevix");
  case PreviewPhase::waitingForServer:
    return QStringLiteral("Spinning up the server");
  case PreviewPhase::loadingApp:
    return QStringLiteral("Loading the app");
  case PreviewPhase::connecting:
    return QStringLiteral("Waking Flutter");
  case PreviewPhase::ready:
    return {};
  case PreviewPhase::failed:
    return QStringLiteral("Something went sideways");
  }
  return {};
}

PreviewStatusOverlay::PreviewStatusOverlay(PreviewPhase phase, std::optional<QString> error, bool loading,
                                           QWidget *parent)
    : KestWidget(parent), _phase(phase), _error(std::move(error)), _loading(loading),
      _progress(new KestProgress({.height = 3}, this)), _stopped(new KestText({}, this)) {
  // It fills its rect, so nothing below repaints with it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Until the art is decoded the overlay shows without it.
  if (!artDecoded())
    QFuture<QHash<QString, QImage>>(decodedArt()).then(this, [this](const QHash<QString, QImage> &) {
      prepareArt();
      update();
    });
  installKestAccessible(staticMetaObject.className(), QAccessible::StatusBar, [](const QWidget *widget) {
    return static_cast<const PreviewStatusOverlay *>(widget)->title();
  });
  sync();
}

void PreviewStatusOverlay::setState(PreviewPhase phase, std::optional<QString> error, bool loading) {
  if (phase == _phase && error == _error && loading == _loading)
    return;
  _phase = phase;
  _error = std::move(error);
  _loading = loading;
  sync();
}

bool PreviewStatusOverlay::overlayVisible() const {
  return _error || _phase != PreviewPhase::ready || _loading;
}

bool PreviewStatusOverlay::isError() const { return _error || _phase == PreviewPhase::failed; }

std::optional<QString> PreviewStatusOverlay::detail() const {
  if (!_error)
    return std::nullopt;
  const QString trimmed = _error->trimmed();
  if (trimmed.isEmpty())
    return std::nullopt;
  return trimmed;
}

QString PreviewStatusOverlay::title() const {
  if (isError())
    return QStringLiteral("Quib took a tumble");
  if (_loading && (_phase == PreviewPhase::ready || _phase == PreviewPhase::loadingApp))
    return QStringLiteral("Loading the app");
  if (_loading && _phase == PreviewPhase::connecting)
    return QStringLiteral("Waking Flutter");
  return overlayMessage(_phase);
}

QString PreviewStatusOverlay::artAsset() const {
  if (isError())
    return kCrashArt;
  if (resting(_phase))
    return kBoredArt;
  return kRunningArt;
}

PreviewStatusOverlay::Footer PreviewStatusOverlay::footer() const {
  if (isError())
    return Footer::none;
  if (!resting(_phase))
    return Footer::progress;
  return Footer::stopped;
}

QWidget *PreviewStatusOverlay::footerWidget() const {
  switch (footer()) {
  case Footer::progress:
    return _progress;
  case Footer::stopped:
    return _stopped;
  case Footer::none:
    break;
  }
  return nullptr;
}

QImage PreviewStatusOverlay::art(const QString &asset) { return decodedArt().result().value(asset); }

bool PreviewStatusOverlay::artDecodingStarted() { return artStarted; }

QFuture<QImage> PreviewStatusOverlay::keptScaledArt(const QString &asset, QSize device) {
  const auto kept = keptArt().constFind(asset);
  return kept != keptArt().cend() && kept->device == device ? kept->picture : QFuture<QImage>();
}

int PreviewStatusOverlay::artSide() const {
  return std::clamp(std::min(width(), height()) / 2, kMinArt, kMaxArt);
}

TextStyle PreviewStatusOverlay::titleStyle() const {
  TextStyle style = semibold(KestDefaultTextStyle::of(this));
  style.color = Color(0xF0FFFFFF);
  style.height = kLineHeight;
  return style;
}

TextStyle PreviewStatusOverlay::detailStyle() const {
  TextStyle style = KestDefaultTextStyle::of(this);
  style.color = Color(0x9EFFFFFF);
  style.fontSize = _detailSize;
  style.height = kLineHeight;
  return style;
}

int PreviewStatusOverlay::textHeight(const QString &text, const TextStyle &style, int width,
                                     int maxLines) const {
  return int(std::ceil(measureText(text, style, width, maxLines > 0 ? std::optional(maxLines) : std::nullopt)
                           .height));
}

void PreviewStatusOverlay::sync() {
  setVisible(overlayVisible());
  setAccessibleDescription(detail() ? title() + QStringLiteral(": ") + *detail() : title());
  _progress->setVisible(footer() == Footer::progress);
  _stopped->setVisible(footer() == Footer::stopped);
  refresh();
}

void PreviewStatusOverlay::refresh() {
  KestWidget::refresh();
  // Copying the theme rebuilds every component theme; a refresh under the
  // same theme (each phase change) keeps the copy it made.
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(this); theme && theme != _progressBase) {
    _progressBase = theme;
    KestThemeData::Ptr onDark = theme->copyWith({.progressTheme = theme->progressTheme()->copyWith(
                                                     {.backgroundColor = Color(kProgressTrack),
                                                      .foregroundColor = Color(kProgressSweep)})});
    if (_progressTheme)
      _progressTheme->setData(std::move(onDark));
    else
      _progressTheme = new KestTheme(_progress, std::move(onDark));
  }
  _stopped->setProps({.text = QStringLiteral("System stopped"), .style = detailStyle(),
                      .textAlign = TextAlign::center});
  layOut();
  update();
}

QSize PreviewStatusOverlay::artDeviceSize() const {
  return (QSizeF(_artRect.size()) * devicePixelRatioF()).toSize();
}

void PreviewStatusOverlay::prepareArt() const {
  // Not at the geometry a widget has before it is placed, nor for a hidden
  // overlay.
  if (!testAttribute(Qt::WA_Resized) || size().isEmpty() || !overlayVisible() || !artDecoded() ||
      art(artAsset()).isNull())
    return;
  scaleArt(artAsset(), artDeviceSize());
}

void PreviewStatusOverlay::layOut() {
  const int side = artSide();
  const int textWidth = std::max(0, width() - 2 * kTextMargin);
  const TextStyle title = titleStyle();
  const int titleHeight = textHeight(this->title(), title, textWidth, 0);
  const std::optional<QString> detail = this->detail();
  // A word wider than the text's box widens the detail's into the margins,
  // as far as a narrow margin, and where that is not enough the detail's
  // size steps down by whole pixels (to 10 at the least), so the word stays whole on its
  // line.
  int detailWidth = textWidth;
  _detailSize = kDetailSize;
  if (detail)
    if (const double widest = widestWord(*detail, detailStyle()); widest > textWidth) {
      detailWidth = std::min(std::max(0, width() - 2 * kNarrowTextMargin), int(std::ceil(widest)));
      if (widest > detailWidth)
        _detailSize = std::max(kLeastDetailSize, std::floor(kDetailSize * detailWidth / widest));
    }
  // A detail longer than its four lines at the text's width takes the
  // narrow margins too: on a phone's small screen a sentence then shows
  // whole.
  if (detail && measureText(*detail, detailStyle(), detailWidth, kDetailLines).exceededMaxLines)
    detailWidth = std::max(detailWidth, std::max(0, width() - 2 * kNarrowTextMargin));
  const int detailHeight = detail ? textHeight(*detail, detailStyle(), detailWidth, kDetailLines) : 0;
  const bool hasFooter = footer() != Footer::none;
  const int total = side + kTitleGap + titleHeight + (detail ? kDetailGap + detailHeight : 0) +
                    (hasFooter ? kFooterGap + kFooterHeight : 0);
  int y = (height() - total) / 2;
  _artRect = QRect((width() - side) / 2, y, side, side);
  y += side + kTitleGap;
  _titleRect = QRect(kTextMargin, y, textWidth, titleHeight);
  y += titleHeight;
  _detailRect = {};
  if (detail) {
    y += kDetailGap;
    _detailRect = QRect((width() - detailWidth) / 2, y, detailWidth, detailHeight);
    y += detailHeight;
  }
  if (QWidget *footerWidget = this->footerWidget()) {
    y += kFooterGap;
    int footerWidth = int(std::round(side * kFooterWidth));
    // A small art's box is narrower than the words: they keep their width
    // (within the margins), on one line.
    if (footerWidget == _stopped)
      footerWidth = std::max(footerWidth, std::min(textWidth, int(std::ceil(
                                                                  measureText(_stopped->props().text,
                                                                              detailStyle()).width))));
    const QRect box((width() - footerWidth) / 2, y, footerWidth, kFooterHeight);
    if (footerWidget == _progress)
      placeBox(_progress, QRect(box.left(), box.center().y() - 1, box.width(), 3));
    else
      placeBox(_stopped, box);
  }
  prepareArt();
}

void PreviewStatusOverlay::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  layOut();
}

void PreviewStatusOverlay::showEvent(QShowEvent *event) {
  KestWidget::showEvent(event);
  // Made before it was under a theme and brought under one with a plain
  // parent: the bar's colours come from the theme it shows in.
  if (KestTheme::forWidget(this) != _progressBase)
    refresh();
}

void PreviewStatusOverlay::paintEvent(QPaintEvent *event) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(kPreviewPlaceholder));
  // A repaint of the bar alone lays out no text and scales no art (the
  // margin covers ink past a box's edge).
  const auto exposed = [&](const QRect &box) { return event->rect().intersects(box.adjusted(-4, -4, 4, 4)); };
  const QImage picture = exposed(_artRect) && artDecoded() ? art(artAsset()) : QImage();
  if (!picture.isNull()) {
    const double ratio = devicePixelRatioF();
    const QSize device = artDeviceSize();
    if (_scaledAsset != artAsset() || _scaled.size() != device || _scaled.devicePixelRatio() != ratio) {
      // Waits for the worker, or scales here when it has not begun.
      _scaled = QPixmap::fromImage(scaleArt(artAsset(), device).result());
      _scaled.setDevicePixelRatio(ratio);
      _scaledAsset = artAsset();
    }
    const QSizeF drawn = QSizeF(_scaled.size()) / ratio;
    painter.drawPixmap(QPointF(_artRect.center().x() + 1 - drawn.width() / 2, _artRect.top()), _scaled);
  }
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (exposed(_titleRect))
    drawParagraph(painter, title(), titleStyle(), _titleRect, std::nullopt);
  if (const std::optional<QString> detail = this->detail(); detail && exposed(_detailRect))
    drawParagraph(painter, *detail, detailStyle(), _detailRect, kDetailLines);
}

} // namespace tarnwick

#include "moc_preview_status_overlay.cpp"
