#pragma once

#include "kest/src/utils/enums.h"
#include "kest/src/utils/inherited.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/text_style.h"

#include <QFont>
#include <QString>

#include <limits>
#include <memory>
#include <optional>
#include <utility>

class QTextLayout;

namespace kest {

// The Qt font of a style: pixel size (else 14), weight, italic, spacings,
// and the kit's family names mapped onto the installed families.
QFont toQFont(const TextStyle &style);
QString resolveFontFamily(const QString &family);

// `text` cut at its end with an ellipsis to fit `width`; a cut that would
// leave a separator (blanks, a dash) before the ellipsis cuts before it.
QString elideEnd(const QString &text, const QFont &font, double width);

// The one face of code text ("Cascadia Mono" in a style): the system's
// "Cascadia Mono" where it is installed, else the kit's "Geist Mono".
QString monoFontFamily();

// A laid-out paragraph: each line box is size x height when the style has a
// height, the ascent and descent scaled into it; else ascent + descent.
struct TextLayout {
  std::shared_ptr<QTextLayout> layout; // lines placed in the paragraph box
  double width = 0;                    // the widest line
  double height = 0;
  int lineCount = 0;
  bool exceededMaxLines = false;
};

TextLayout measureText(const QString &text, const TextStyle &style,
                       double maxWidth = std::numeric_limits<double>::infinity(),
                       std::optional<int> maxLines = {});

// A line box of `style` as measureText makes it: its height and the
// distance from its top to the baseline.
struct LineBox {
  double height = 0;
  double baseline = 0;
};
LineBox lineBoxOf(const TextStyle &style);

// The ambient text style of a subtree; `merge` keeps a patch over the style
// above.
class KestDefaultTextStyle : public KestMergingProvider<TextStyle, KestDefaultTextStyle> {
public:
  KestDefaultTextStyle(QWidget *host, TextStyle style, bool merging = false)
      : KestMergingProvider(host, std::move(style), merging) {
    attached();
  }
  static KestDefaultTextStyle *merge(QWidget *host, TextStyle patch) {
    return new KestDefaultTextStyle(host, std::move(patch), true);
  }
};

// How text too long for its width ends: wrapped or cut at the edge, or
// kept to one line that ends in an ellipsis (elided at paint).
enum class TextOverflow { clip, ellipsis };

struct KestTextProps {
  QString text;
  std::optional<TextStyle> style; // over the ambient style
  TextAlign textAlign = TextAlign::start;
  std::optional<int> maxLines;
  bool softWrap = true;
  TextOverflow overflow = TextOverflow::clip;
  bool operator==(const KestTextProps &) const = default;
};

class KestText : public KestPropsWidget<KestTextProps> {
  Q_OBJECT
public:
  explicit KestText(Props props = {}, QWidget *parent = nullptr);

  KEST_PROP(QString, text, setText)
  KEST_PROP(std::optional<TextStyle>, style, setStyle)
  KEST_PROP(TextAlign, textAlign, setTextAlign)
  KEST_PROP(std::optional<int>, maxLines, setMaxLines)
  KEST_PROP(bool, softWrap, setSoftWrap)
  KEST_PROP(TextOverflow, overflow, setOverflow)

  // The ambient style with the props' style over it.
  static TextStyle resolve(const Props &props, const TextStyle &ambient);
  const TextStyle &resolvedStyle() const { return _style; }

  QSize sizeHint() const override;
  // An ellipsis line may shrink to nothing.
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return props().softWrap && !ellipsis(); }
  int heightForWidth(int width) const override;

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *) override;

private:
  bool ellipsis() const { return props().overflow == TextOverflow::ellipsis; }
  TextStyle _style;
  // Layouts ask for the hints many times between two refreshes; shaping the
  // text each time would cost more than the rest of a label.
  // The unbounded layout also serves every width it fits in: one line per
  // paragraph either way.
  const TextLayout &natural() const;
  mutable std::optional<TextLayout> _natural;
  mutable std::optional<std::pair<int, int>> _heightForWidth; // width, height
};

} // namespace kest
