/*
 * Builds the application's root in one constructor pass: the providers first, then the navigator,
 * which is wrapped into the page that fills the widget. Later theme changes are stored in _options
 * and go through retheme(), which passes the chosen theme to _animatedTheme; refresh() turns the
 * theme in force into palette, font, icon and text values. Until _made is set, refresh() and
 * resizeEvent() do nothing, because the content they serve is not in place yet.
 */
#include "kest/src/app/app.h"

#include "kest/src/components/toast_stack.h"
#include "kest/src/components/toaster.h"
#include "kest/src/i18n/localization_scope.h"
#include "kest/src/raw_components/scroll_view.h"
#include "kest/src/raw_components/overlay/overlay.h"
#include "kest/src/theme/theme_scope.h"
#include "kest/src/utils/cursor.h"
#include "kest/src/utils/icon.h"
#include "kest/src/utils/mouse_area.h"
#include "kest/src/utils/paint.h"
#include "kest/src/utils/platform_brightness.h"
#include "kest/src/utils/text.h"

#include <QFont>
#include <QLocale>
#include <QPainter>

namespace kest {

KestThemeData::Ptr themeFor(ThemeMode mode, Brightness platform, const KestThemeData::Ptr &theme,
                            const KestThemeData::Ptr &darkTheme) {
  // The desktop's brightness counts only in system mode: light mode on a dark desktop still gives
  // `theme`.
  const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && platform == Brightness::dark);
  return dark ? darkTheme : theme;
}

UiLocale nearestSupportedLocale(const UiLocale &system, const std::vector<UiLocale> &supported) {
  if (supported.empty())
    return system;
  // Two passes, so an exact match late in the list beats an earlier match on language alone. With
  // en-US and en-GB supported, en-GB finds itself in the first pass, while en-AU falls to en-US in
  // the second.
  for (const UiLocale &locale : supported)
    if (locale.languageCode() == system.languageCode() && locale.countryCode() == system.countryCode())
      return locale;
  for (const UiLocale &locale : supported)
    if (locale.languageCode() == system.languageCode())
      return locale;
  return supported.front();
}

// Members are initialised in the order the class declares them. chosenTheme() reads _options and
// _platform here, so both must stay declared ahead of _animatedTheme.
KestApp::KestApp(Options options, QWidget *parent)
    : KestWidget(parent), _options(std::move(options)),
      _platform(_options.platformBrightness ? _options.platformBrightness
                                            : KestPlatformBrightness::instance()),
      _animatedTheme(new KestAnimatedTheme(this, chosenTheme(), std::chrono::milliseconds(200),
                                           _options.themeCurve)),
      _iconTheme(new KestIconTheme(this, {})), _textStyle(new KestDefaultTextStyle(this, {})),
      _localization(new KestLocalizationScope(this)), _overlay(new KestOverlay(this)),
      _navigator(new KestNavigator) {
  new KestProvider<KestScrollBehavior>(this, KestScrollBehavior{});
  new KestMouseCursorProvider(this);
  // The desktop's first answer is the start, not a switch.
  connect(_platform, &KestPlatformBrightness::ready, this, [this] { retheme(false); });
  connect(_platform, &KestPlatformBrightness::changed, this, [this] { retheme(true); });

  const QLocale system = QLocale::system();
  _localization->setLocale(nearestSupportedLocale(
      UiLocale::fromTag(system.name()), _options.supportedLocales));

  // The key and the observers go in before the home, so both are in place when the first page
  // arrives.
  _navigator->setKey(_options.navigatorKey);
  _navigator->setObservers(_options.navigatorObservers);
  if (_options.home)
    _navigator->setHome(std::exchange(_options.home, nullptr));

  QWidget *page = wrapPage(_navigator);
  // Only the widget kept as _content is parented below, so a builder that returns a widget of its
  // own must put `page` inside it.
  QWidget *built = _options.builder ? _options.builder(this, page) : nullptr;
  _content = built ? built : page;
  _content->setParent(this);
  setWindowTitle(_options.title);
  _made = true;
  // Applies the theme that refresh() passed over while _made was false.
  KestApp::refresh();
}

KestApp::~KestApp() {
  // The routes settle their results with nothing while the theme and the
  // surface they may read are still here.
  delete _navigator;
}

// The toaster and the toast stack over the navigator.
QWidget *KestApp::wrapPage(QWidget *navigator) {
  return new KestToaster(new KestToastStack(navigator));
}

KestThemeData::Ptr KestApp::chosenTheme() const {
  // _platform empties itself if the brightness object is destroyed, and the desktop then counts as
  // light.
  const Brightness platform = _platform ? _platform->brightness() : Brightness::light;
  return themeFor(_options.themeMode, platform, _options.theme, _options.darkTheme);
}

void KestApp::retheme(bool animate) {
  KestThemeData::Ptr chosen = chosenTheme();
  // With no theme for the chosen mode, the one in force stays: dark mode without a darkTheme
  // changes nothing on screen.
  if (!chosen)
    return;
  if (animate)
    _animatedTheme->setData(std::move(chosen));
  else
    _animatedTheme->jumpTo(std::move(chosen));
}

void KestApp::setTheme(KestThemeData::Ptr theme) {
  _options.theme = std::move(theme);
  retheme(true);
}

void KestApp::setDarkTheme(KestThemeData::Ptr darkTheme) {
  _options.darkTheme = std::move(darkTheme);
  retheme(true);
}

void KestApp::setThemeMode(ThemeMode mode) {
  if (mode == _options.themeMode)
    return;
  _options.themeMode = mode;
  retheme(true);
}

void KestApp::setHome(QWidget *home) { _navigator->setHome(home); }

void KestApp::setNavigatorObservers(std::vector<KestNavigatorObserver *> observers) {
  // Copied before the parameter is moved from; the other way round, _options could be left with an
  // empty list.
  _options.navigatorObservers = observers;
  _navigator->setObservers(std::move(observers));
}

void KestApp::setTitle(const QString &title) {
  _options.title = title;
  setWindowTitle(title);
  // Inside a host's window this widget's own title is not the one on the frame, so the window gets
  // it too.
  if (window() != this)
    window()->setWindowTitle(title);
}

void KestApp::setBackgroundColor(std::optional<Color> color) {
  _options.backgroundColor = color;
  update();
}

// An explicit colour wins over the scheme. Without either, the result is fully transparent and
// paintEvent() leaves the area untouched.
Color KestApp::background() const {
  if (_options.backgroundColor)
    return *_options.backgroundColor;
  const KestThemeData::Ptr data = _animatedTheme->theme()->data();
  return data ? data->colorScheme()->background() : Color(0x00000000);
}

// Each step of the theme's tween reaches the toolkit's palette and font,
// the icons and the default text colour.
void KestApp::refresh() {
  if (!_made)
    return;
  const KestThemeData::Ptr data = KestTheme::forWidget(this);
  if (!data)
    return;
  const KestToolkitTheme toolkit = kestMaterialThemeFrom(*data);
  setPalette(toolkit.palette);
  // Starts from the current font, so only the family changes and the size and weight are kept.
  QFont font = this->font();
  font.setFamily(resolveFontFamily(toolkit.fontFamily));
  setFont(font);
  _iconTheme->setValue({.size = toolkit.iconSize, .color = toolkit.iconColor});
  // With the toolkit theme's family, so a painter that draws the default
  // style draws the kit's font, never the system's.
  _textStyle->setValue(TextStyle{.color = data->colorScheme()->foreground(), .fontFamily = toolkit.fontFamily});
  update();
}

bool KestApp::event(QEvent *event) {
  // The _surface check limits this to the first Show. The title is repeated here because the
  // constructor could set it only on this widget, before a host window was around it.
  if (event->type() == QEvent::Show && !_surface) {
    // It binds to the window's pointer router when made, so it waits until
    // the host has adopted the root.
    _surface = new KestMouseAreaSurface(this);
    if (window() != this && !_options.title.isEmpty())
      window()->setWindowTitle(_options.title);
  }
  return KestWidget::event(event);
}

void KestApp::resizeEvent(QResizeEvent *) {
  if (_made)
    KestWidget::placeBox(_content, rect());
}

void KestApp::paintEvent(QPaintEvent *) {
  const Color colour = background();
  if (colour.alpha() == 0)
    return;
  QPainter painter(this);
  painter.fillRect(rect(), toQColor(colour));
}

} // namespace kest

#include "moc_app.cpp"
