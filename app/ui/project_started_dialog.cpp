/*
 * Runs the notice that a project has started, from the check whether it was turned off to opening
 * the chosen editor. The coroutine picks the first editor, shows the dialog and waits for its
 * result; the dialog's buttons and Escape pop its route with the checkbox state and, for the open
 * button, the editor. Storing the choice and opening the editor happen only after that, outside
 * the dialog. For Cursor the dialog adds a tip with a picture that scales to the width it gets.
 */
#include "app/ui/project_started_dialog.h"

#include "app/ui/notice_parts_p.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/dialog_body.h"
#include "kest/src/components/alert.h"
#include "kest/src/components/button.h"
#include "kest/src/raw_components/gap.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/accessible.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

#include <QPainter>
#include <QPainterPath>

namespace tarnwick {
using namespace kest;

namespace {

constexpr char32_t kTipIcon = 0xE1C2;

// The tip's picture, 12 below its text.
QWidget *cursorTipBottom() {
  auto *padded = new KestSingleChildHost(new CursorSetupImage);
  padded->setChildPadding(QMarginsF(0, 12, 0, 0));
  return padded;
}

} // namespace

// Returns a copy of the entry, so the caller holds no reference into the view's list. An empty
// list gives none, and the dialog then has no open button.
std::optional<ExternalEditor> featuredEditor(const ExternalEditorsView &editors) {
  const std::vector<ExternalEditor> &list = editors.editors();
  if (list.empty())
    return std::nullopt;
  return list.front();
}

CursorSetupImage::CursorSetupImage(QWidget *parent) : KestWidget(parent) {
  // The static makes the registration run once for the process, however many pictures are created.
  static const bool installed = [] {
    installKestAccessible(staticMetaObject.className(), QAccessible::Graphic,
                          [](const QWidget *) { return QStringLiteral("Cursor's MCP settings with both servers on"); });
    return true;
  }();
  Q_UNUSED(installed);
  CursorSetupImage::refresh();
}

const QImage &CursorSetupImage::image() {
  // Read at the first call and kept for the process. The image is null if it cannot be loaded, so
  // callers test for that before they divide by its size or draw it.
  static const QImage read(QStringLiteral(":/assets/cursor-setup.png"));
  return read;
}

QSize CursorSetupImage::sizeHint() const {
  // Half the pixel size, so a picture of 1000 by 600 asks for 500 by 300.
  const QSize natural = image().isNull() ? QSize(0, 0) : image().size() / 2;
  return natural;
}

int CursorSetupImage::heightForWidth(int width) const {
  const QImage &picture = image();
  if (picture.isNull() || picture.width() == 0)
    return 0;
  // Keeps the aspect: 1000 by 600 at a width of 480 gives a height of 288. The conversion to
  // double comes first, so no fraction is lost before rounding.
  return int(std::lround(double(width) * picture.height() / picture.width()));
}

void CursorSetupImage::refresh() {
  // One corner's horizontal radius serves for all four. Without a theme the previous value stays,
  // at first the 8 set in the class.
  if (const KestThemeData::Ptr theme = KestTheme::maybeOf(this))
    _radius = theme->radii().md.topLeft.x;
  KestWidget::refresh();
}

void CursorSetupImage::paintEvent(QPaintEvent *) {
  const QImage &picture = image();
  if (picture.isNull())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The picture sits at the top and is centred across. A box of 480 by 240 shows 1000 by 600 as
  // 400 by 240, with 40 free on each side.
  const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(box().size()), Qt::KeepAspectRatio);
  const QRectF target(box().left() + (box().width() - fitted.width()) / 2, box().top(), fitted.width(),
                      fitted.height());
  QPainterPath clip;
  clip.addRoundedRect(target, _radius, _radius);
  painter.setClipPath(clip);
  painter.drawImage(target, picture);
}

ProjectStartedDialog::ProjectStartedDialog(std::optional<ExternalEditor> featured, QWidget *parent)
    : KestDialog({.variant = KestDialogVariant::alert,
                  .constraints = BoxConstraints{.maxWidth = kMaxWidth},
                  .actionsMainAxisSize = MainAxisSize::max,
                  .actionsMainAxisAlignment = MainAxisAlignment::spaceBetween},
                 parent),
      _featured(std::move(featured)) {
  setTitle(new KestText({.text = QStringLiteral("Your project has started")}));
  const QString name = _featured ? _featured->label : QStringLiteral("your editor");
  setDescription(new KestText({.text = QStringLiteral("Open the project in ") + name +
                                       QStringLiteral(" to start building. Your app will be updated here in real "
                                                      "time.")}));
  // The tip depends on the editor's id, not its label. For another editor, or none, the body is
  // empty and the tip pointer stays null.
  if (_featured && _featured->id == QStringLiteral("cursor")) {
    _tip = new KestAlert({.variant = KestAlertVariant::primary,
                          .description = QStringLiteral("To get the best experience, enable the Brevix and Dart MCP "
                                                        "servers in Cursor.")},
                         new KestIcon({.icon = {kTipIcon}}), cursorTipBottom());
    setChild(new DialogBody(_tip));
  } else {
    setChild(new DialogBody());
  }

  // The box is given the address of the flag, which close reads when it builds the result.
  _checkbox = tarnwick::dontShowAgainBox(&_dontShowAgain, this);
  _dismiss = new KestButton({.variant = KestButtonVariant::outline}, new KestText({.text = QStringLiteral("Dismiss")}),
                            this);
  _dismiss->setOnPressed([this] { close(false); });
  std::vector<QWidget *> right{_dismiss};
  if (_featured) {
    _open = new KestButton({}, new KestText({.text = QStringLiteral("Open in ") + _featured->label}), this);
    _open->setOnPressed([this] { close(true); });
    right.push_back(new KestGap(2, this));
    right.push_back(_open);
  }
  setActions({_checkbox, tarnwick::buttonRow(right, 0, this)});
  setOnEscape([this] { close(false); });
}

void ProjectStartedDialog::close(bool withEditor) {
  KestRoute *route = KestRoute::maybeOf(this);
  // Pops only while this dialog's route is the current one, so a late or repeated press cannot pop
  // another route in its place.
  if (route && route->isCurrent())
    route->navigator()->pop(ProjectStartedResult{_dontShowAgain, withEditor ? _featured : std::nullopt});
}

// The editors view is held by reference across the waits, so it must outlive the whole coroutine.
// The context is watched by a QPointer, and nothing is shown if it is null.
QCoro::Task<void> maybeShowProjectStartedNotice(QWidget *context, ExternalEditorsView &editors) {
  QPointer<QWidget> alive(context);
  if (tarnwick::noticeTurnedOff(kStartedNoticeDismissedKey) || !alive)
    co_return;
  const std::optional<ExternalEditor> featured = featuredEditor(editors);
  // The editor is captured by value, so the builder does not depend on this coroutine's locals.
  std::function<QWidget *(QWidget *)> builder = [featured](QWidget *host) -> QWidget * {
    return new ProjectStartedDialog(featured, host);
  };
  OneShot<std::optional<ProjectStartedResult>> shown =
      showAppDialog<ProjectStartedResult>(alive, builder, std::nullopt, false);
  const std::optional<ProjectStartedResult> result = co_await shown;
  // Without a result from the dialog, nothing is stored and no editor is opened.
  if (!result)
    co_return;
  // A ticked box counts however the dialog was closed, since Dismiss and Escape also pass the flag
  // on.
  if (result->dontShowAgain)
    tarnwick::turnNoticeOff(kStartedNoticeDismissedKey);
  if (result->editor) {
    QCoro::Task<void> opening = editors.open(*result->editor);
    co_await opening;
  }
}

} // namespace tarnwick

#include "moc_project_started_dialog.cpp"
