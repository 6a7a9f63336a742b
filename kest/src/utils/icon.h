#pragma once

#include "kest/src/utils/color.h"
#include "kest/src/utils/effects.h"
#include "kest/src/utils/inherited.h"
#include "kest/src/utils/kest_widget.h"

#include <optional>

namespace kest {

// The family of the kit's icon font.
inline const QString kKestIconFontFamily = QStringLiteral("lucide");

struct IconThemeData {
  std::optional<double> size;
  std::optional<Color> color;
  // The other's set values win.
  IconThemeData merge(const IconThemeData &other) const {
    return {other.size ? other.size : size, other.color ? other.color : color};
  }
  bool operator==(const IconThemeData &) const = default;
};

// The ambient icon size and colour of a subtree; `merge` keeps a patch over
// the icon theme above.
class KestIconTheme : public KestMergingProvider<IconThemeData, KestIconTheme> {
public:
  KestIconTheme(QWidget *host, IconThemeData data, bool merging = false)
      : KestMergingProvider(host, data, merging) {
    attached();
  }
  static KestIconTheme *merge(QWidget *host, IconThemeData patch) {
    return new KestIconTheme(host, patch, true);
  }
};

struct KestIconProps {
  IconData icon;
  std::optional<double> size;
  std::optional<Color> color;
  bool operator==(const KestIconProps &) const = default;
};

struct KestIconLook {
  IconData icon;
  double size = 24;
  Color color = kBlack;
  bool operator==(const KestIconLook &) const = default;
};

// A glyph of the icon font, centred in a square of its size.
class KestIcon : public KestPropsWidget<KestIconProps> {
  Q_OBJECT
public:
  explicit KestIcon(Props props = {}, QWidget *parent = nullptr);

  KEST_PROP(IconData, icon, setIcon)
  KEST_PROP(std::optional<double>, size, setIconSize)
  KEST_PROP(std::optional<Color>, color, setColor)

  // Own size and colour, else the icon theme's, else 24 and black.
  static KestIconLook resolve(const Props &props, const IconThemeData &theme);
  const KestIconLook &look() const { return _look; }

  QSize sizeHint() const override;

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *) override;

private:
  KestIconLook _look;
};

} // namespace kest
