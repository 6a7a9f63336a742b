#pragma once

// The root every screen stands in. It puts the kit's application-wide
// services on itself, outside in: the scroll behaviour, the animated kit
// theme (over `themeFor`),
// the hover surface, the cursor provider, the toolkit's palette, font,
// icons and text colour of the animating theme, the kit's texts, and an
// overlay for what lies outside the navigator (the menu bar's menus). Its
// content is the builder's wrapping of the toaster, the toast stack and the
// navigator, over the background it paints.

#include "kest/src/i18n/ui_locale.h"
#include "kest/src/raw_components/navigator/navigator.h"
#include "kest/src/theme/theme.h"
#include "kest/src/utils/enums.h"
#include "kest/src/utils/kest_widget.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace kest {

class KestIconTheme;
class KestLocalizationScope;
class KestDefaultTextStyle;
class KestMouseAreaSurface;
class KestOverlay;
class KestPlatformBrightness;

#define KEST_APP_TYPE(V) V(tolva)
TARNWICK_ENUM(KestAppType, KEST_APP_TYPE)

// The chosen theme: dark for dark mode, or for system mode on a dark
// desktop; light otherwise.
KestThemeData::Ptr themeFor(ThemeMode mode, Brightness platform, const KestThemeData::Ptr &theme,
                            const KestThemeData::Ptr &darkTheme);

// The supported locale nearest `system`: the same language and country,
// else the same language, else the first.
UiLocale nearestSupportedLocale(const UiLocale &system, const std::vector<UiLocale> &supported);

class KestApp : public KestWidget {
  Q_OBJECT
public:
  // Wraps the page content (toaster, toast stack, navigator); null keeps it.
  using Builder = std::function<QWidget *(QWidget *context, QWidget *child)>;

  struct Options {
    KestAppType appType = KestAppType::tolva;
    KestThemeData::Ptr theme;
    KestThemeData::Ptr darkTheme;
    ThemeMode themeMode = ThemeMode::system;
    KestNavigatorKey *navigatorKey = nullptr;
    QWidget *home = nullptr;
    std::vector<KestNavigatorObserver *> navigatorObservers;
    // Called once, with the content.
    Builder builder;
    QString title;
    std::vector<UiLocale> supportedLocales{UiLocale(QStringLiteral("en"), std::nullopt,
                                                    QStringLiteral("US"))};
    Curve themeCurve = curves::linear;
    // Absent: the animated scheme's background.
    std::optional<Color> backgroundColor;
    // The desktop's brightness; null: the process's portal reader.
    KestPlatformBrightness *platformBrightness = nullptr;
  };

  explicit KestApp(Options options, QWidget *parent = nullptr);
  ~KestApp() override;

  void setTheme(KestThemeData::Ptr theme);
  void setDarkTheme(KestThemeData::Ptr darkTheme);
  void setThemeMode(ThemeMode mode);
  void setHome(QWidget *home);
  void setNavigatorObservers(std::vector<KestNavigatorObserver *> observers);
  void setTitle(const QString &title);
  void setBackgroundColor(std::optional<Color> color);

  KestNavigator *navigator() const { return _navigator; }
  KestAnimatedTheme *animatedTheme() const { return _animatedTheme; }
  KestOverlay *overlay() const { return _overlay; }
  // Made at the first Show.
  KestMouseAreaSurface *surface() const { return _surface; }
  QWidget *content() const { return _content; }
  // The background painted now.
  Color background() const;

protected:
  void refresh() override;
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  KestThemeData::Ptr chosenTheme() const;
  void retheme(bool animate);
  QWidget *wrapPage(QWidget *navigator);

  Options _options;
  QPointer<KestPlatformBrightness> _platform;
  // Providers refresh the root while it is being made; until then it has
  // nothing to apply to.
  bool _made = false;
  KestAnimatedTheme *_animatedTheme;
  KestIconTheme *_iconTheme;
  KestDefaultTextStyle *_textStyle;
  KestLocalizationScope *_localization;
  KestOverlay *_overlay;
  KestMouseAreaSurface *_surface = nullptr;
  KestNavigator *_navigator;
  QWidget *_content;
};

} // namespace kest
