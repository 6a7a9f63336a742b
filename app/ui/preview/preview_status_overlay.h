#pragma once

#include "app/dev_server/brevix_process_controller.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/text_style.h"

#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace kest {
class KestProgress;
class KestText;
class KestTheme;
class KestThemeData;
} // namespace kest

namespace tarnwick {

// The overlay's headline for a phase; empty once the app is live.
QString overlayMessage(PreviewPhase phase);

// A failure as the overlay tells it: its message alone, without the kind of
// error around it ("The reload did not end in time.", not
// "Exception: PlatformException(load_failed, The reload did not end in time.)").
QString failureMessage(std::exception_ptr error);
// The same for a failure that arrives as its text form
// ("Exception: PlatformException(code, message)" gives the message).
QString failureMessage(const QString &text);

// The placeholder that stands in for the browser until it shows the app.
inline constexpr quint32 kPreviewPlaceholder = 0xFF12122A;

// Covers the browser with the phase's message, the mascot and, after a
// failure, its text, until the app is live. Hidden (taking no space) while
// nothing needs saying.
class PreviewStatusOverlay : public kest::KestWidget {
  Q_OBJECT
public:
  enum class Footer { none, progress, stopped };

  PreviewStatusOverlay(PreviewPhase phase, std::optional<QString> error, bool loading,
                       QWidget *parent = nullptr);

  // `loading`: the address is known but the browser is not shown yet.
  void setState(PreviewPhase phase, std::optional<QString> error, bool loading);

  bool overlayVisible() const;
  bool isError() const;
  std::optional<QString> detail() const;
  QString title() const;
  QString artAsset() const;
  Footer footer() const;

  // The art's square side for the current size.
  int artSide() const;
  // The picture of an asset, decoded once for the process on a worker that
  // starts at the application's first turn (waiting for it when it still
  // runs); null when it cannot be decoded.
  static QImage art(const QString &asset);
  // Whether the worker has begun decoding them.
  static bool artDecodingStarted();
  // The picture scaled for a box of `device` pixels, begun on a worker by
  // the layout that gave an overlay's art that box; invalid when none is
  // kept for that size.
  static QFuture<QImage> keptScaledArt(const QString &asset, QSize device);

  QWidget *footerWidget() const;
  kest::KestProgress *progress() const { return _progress; }
  kest::KestText *stoppedText() const { return _stopped; }
  // The boxes the last layout gave the art, title and detail.
  QRect artRect() const { return _artRect; }
  QRect titleRect() const { return _titleRect; }
  QRect detailRect() const { return _detailRect; }
  // The detail's face, size and colour.
  kest::TextStyle detailStyle() const;

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void sync();
  void layOut();
  QSize artDeviceSize() const;
  // Starts scaling the art for the box the layout gave it.
  void prepareArt() const;
  int textHeight(const QString &text, const kest::TextStyle &style, int width, int maxLines) const;
  kest::TextStyle titleStyle() const;

  PreviewPhase _phase;
  std::optional<QString> _error;
  bool _loading;
  kest::KestProgress *_progress;
  // The bar's colours for the dark overlay, over the theme it is in.
  kest::KestTheme *_progressTheme = nullptr;
  std::shared_ptr<const kest::KestThemeData> _progressBase; // the theme it was copied from
  kest::KestText *_stopped;
  QRect _artRect, _titleRect, _detailRect;
  double _detailSize = 12;
  // The scaled art, kept while side and ratio stay.
  mutable QPixmap _scaled;
  mutable QString _scaledAsset;
};

} // namespace tarnwick
