#pragma once

// The landing screens of an uninstall: "Uninstalling…" while it runs, then
// the result, with the steps that did not complete and how to remove the
// program itself. Neither has controls.

#include "app/uninstall/uninstall_result.h"
#include "kest/src/utils/kest_widget.h"

namespace kest {
class KestIcon;
class KestText;
} // namespace kest

namespace tarnwick {

class LandingScaffold;

class UninstallingScreen : public kest::KestWidget {
  Q_OBJECT
public:
  explicit UninstallingScreen(QWidget *parent = nullptr);
  kest::KestText *text() const { return _text; }

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;

private:
  LandingScaffold *_scaffold;
  kest::KestText *_text;
};

class UninstalledScreen : public kest::KestWidget {
  Q_OBJECT
public:
  static constexpr int kMaxWidth = 420;
  static constexpr int kPadding = 32;

  explicit UninstalledScreen(UninstallResult result, QWidget *parent = nullptr);

  const UninstallResult &result() const { return _result; }
  kest::KestIcon *icon() const { return _icon; }
  kest::KestText *title() const { return _title; }
  kest::KestText *text() const { return _text; }
  // Empty for a clean result: the heading, then one line per failed step.
  const std::vector<kest::KestText *> &failedLines() const { return _failed; }

protected:
  void refresh() override;
  void resizeEvent(QResizeEvent *event) override;

private:
  UninstallResult _result;
  LandingScaffold *_scaffold;
  kest::KestIcon *_icon;
  kest::KestText *_title;
  kest::KestText *_text;
  kest::KestText *_heading = nullptr;
  std::vector<kest::KestText *> _failed;
};

} // namespace tarnwick
