/*
 * Shows an uninstall's progress text and then its result, each screen a LandingScaffold stretched
 * over the whole widget with its content centred. The constructors build the texts once; the
 * result screen's wording and icon depend on whether a step failed, and failed steps add a list
 * below. Theme colours and fonts are applied apart from that, in refresh(), which the constructors
 * call at their end and which can run again to restyle the same texts.
 */
#include "app/ui/uninstall/uninstalled_screen.h"

#include "app/theme/app_theme.h"
#include "app/widgets/landing_scaffold.h"
#include "kest/src/raw_components/flex_layout.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/text.h"

#include <QResizeEvent>

namespace tarnwick {
using namespace kest;

namespace {

constexpr char32_t kWarningGlyph = 0xE0F9;
constexpr char32_t kDoneGlyph = 0xE226;

// Centres its one child, at most `maxWidth` wide and as high as it asks,
// inside `padding`.
class Centred final : public KestWidget {
public:
  // A `maxWidth` of 0 or less means no cap: the child may fill the padded width.
  Centred(QWidget *child, int maxWidth, int padding, QWidget *parent = nullptr)
      : KestWidget(parent), _child(child), _maxWidth(maxWidth), _padding(padding) {
    _child->setParent(this);
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    KestWidget::resizeEvent(event);
    // In a 1000 by 600 widget with padding 32 and a cap of 420 the inner area is 936 by 536. The
    // child is 420 wide and starts at 32 + (936 - 420) / 2 = 290; if it asks for a height of 200,
    // its top is at 32 + (536 - 200) / 2 = 200.
    const QRect inner = rect().adjusted(_padding, _padding, -_padding, -_padding);
    const int width = std::min(_maxWidth > 0 ? _maxWidth : inner.width(), inner.width());
    // A wrapping text gets higher as it gets narrower, so the height is asked for the width just
    // chosen; the plain size hint serves children without that link.
    const int height = std::min(_child->hasHeightForWidth() ? _child->heightForWidth(width)
                                                            : _child->sizeHint().height(),
                                inner.height());
    KestWidget::placeBox(_child, QRect(inner.left() + (inner.width() - width) / 2,
                                       inner.top() + (inner.height() - height) / 2, width, height));
  }

private:
  QWidget *_child;
  int _maxWidth;
  int _padding;
};

} // namespace

UninstallingScreen::UninstallingScreen(QWidget *parent)
    : KestWidget(parent), _text(new KestText({.text = QStringLiteral("Uninstalling\u2026"),
                                              .textAlign = TextAlign::center})) {
  _scaffold = new LandingScaffold(new Centred(_text, 0, 0), this);
  // Named with its class because a virtual call from a constructor does not reach a subclass's
  // override.
  UninstallingScreen::refresh();
}

void UninstallingScreen::refresh() {
  // Without a theme the text keeps the style it has.
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(_text)) {
    TextStyle body = theme->textTheme()->p();
    body.color = theme->colorScheme()->foreground();
    _text->setStyle(body);
  }
  KestWidget::refresh();
}

void UninstallingScreen::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  _scaffold->setGeometry(rect());
}

UninstalledScreen::UninstalledScreen(UninstallResult result, QWidget *parent)
    : KestWidget(parent), _result(std::move(result)) {
  // `result` has been moved from by now, so the member is read.
  const bool clean = _result.isClean();
  auto *column = new KestFlex(Axis::vertical);
  column->flexLayout()->setMainAxisSize(MainAxisSize::min);
  column->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::center);
  column->flexLayout()->setSpacing(12);
  _icon = new KestIcon({.icon = {clean ? kDoneGlyph : kWarningGlyph}, .size = 40}, column);
  _title = new KestText({.text = clean ? QStringLiteral("Tarnwick has been uninstalled")
                                       : QStringLiteral("Tarnwick has been mostly uninstalled"),
                         .textAlign = TextAlign::center},
                        column);
  _text = new KestText({.text = (clean ? QStringLiteral("All") : QStringLiteral("Most")) +
                                QStringLiteral(" supporting files have been deleted. You can now safely ") +
                                removeAppNow + QLatin1Char('.'),
                        .textAlign = TextAlign::center},
                       column);
  column->flexLayout()->addWidget(_icon);
  column->flexLayout()->addWidget(_title);
  column->flexLayout()->addWidget(_text);
  if (!clean) {
    auto *steps = new KestFlex(Axis::vertical, column);
    steps->flexLayout()->setMainAxisSize(MainAxisSize::min);
    steps->flexLayout()->setCrossAxisAlignment(CrossAxisAlignment::start);
    steps->flexLayout()->setSpacing(4);
    _heading = new KestText({.text = QStringLiteral("These steps did not complete:")}, steps);
    steps->flexLayout()->addWidget(_heading);
    // The heading takes index 0 of `_failed`, which refresh() relies on to style the step lines
    // from index 1.
    _failed.push_back(_heading);
    for (const QString &step : _result.failedSteps) {
      auto *line = new KestText({.text = QStringLiteral("\u2022 ") + step}, steps);
      steps->flexLayout()->addWidget(line);
      _failed.push_back(line);
    }
    column->flexLayout()->addWidget(steps);
  }
  _scaffold = new LandingScaffold(new Centred(column, kMaxWidth, kPadding), this);
  UninstalledScreen::refresh();
}

void UninstalledScreen::refresh() {
  if (const KestThemeData::Ptr theme = KestTheme::forWidget(_icon)) {
    const KestColorScheme &scheme = *theme->colorScheme();
    const KestTextTheme &text = *theme->textTheme();
    _icon->setColor(_result.isClean() ? scheme.foreground() : warningColor(scheme));
    _title->setStyle(semibold(text.h4()).copyWith({.color = scheme.foreground()}));
    _text->setStyle(text.muted().copyWith({.color = scheme.mutedForeground()}));
    // Null after a clean uninstall, when the list is not built.
    if (_heading)
      _heading->setStyle(medium(text.small()).copyWith({.color = scheme.foreground()}));
    // With an empty list the loop does not run, as 1 is not below 0.
    for (size_t i = 1; i < _failed.size(); ++i)
      _failed[i]->setStyle(text.muted().copyWith({.color = scheme.mutedForeground(), .fontSize = 11.0}));
  }
  KestWidget::refresh();
}

void UninstalledScreen::resizeEvent(QResizeEvent *event) {
  KestWidget::resizeEvent(event);
  _scaffold->setGeometry(rect());
}

} // namespace tarnwick

#include "moc_uninstalled_screen.cpp"
