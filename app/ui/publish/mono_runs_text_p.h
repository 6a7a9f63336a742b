#pragma once

// A paragraph in the ambient text style whose marked runs are set in the
// studio's mono font (a command inside a sentence).

#include "kest/src/components/accessible_control.h"
#include "kest/src/utils/kest_widget.h"
#include "kest/src/utils/text_style.h"

#include <QString>

#include <memory>
#include <vector>

class QTextLayout;

namespace tarnwick {

struct TextRun {
  QString text;
  bool mono = false;
  bool operator==(const TextRun &) const = default;
};

class MonoRunsText : public kest::KestWidget, public kest::KestAccessibleControl {
  Q_OBJECT
public:
  explicit MonoRunsText(std::vector<TextRun> runs, QWidget *parent = nullptr);

  void setRuns(std::vector<TextRun> runs);
  const std::vector<TextRun> &runs() const { return _runs; }
  QString text() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
  int heightForWidth(int width) const override;

protected:
  void refresh() override;
  void paintEvent(QPaintEvent *event) override;

private:
  std::unique_ptr<QTextLayout> layoutFor(double width, double *height) const;

  std::vector<TextRun> _runs;
  kest::TextStyle _style;
};

} // namespace tarnwick
