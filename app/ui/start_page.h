#pragma once

// What the shell shows while no project is open: the headline, the two
// ways in, why the last open failed, and the recent projects.

#include "app/session/recent_projects_view.h"
#include "app/widgets/landing_scaffold.h"

#include "kest/src/components/accessible_control.h"
#include "kest/src/utils/animate/effect_host.h"

#include <array>
#include <functional>
#include <vector>

namespace kest {
class KestButton;
class KestText;
class KestScrollView;
} // namespace kest

namespace tarnwick {

class RecentProjectTile;

// The page over the session's recents and open error. It does not listen:
// the shell builds it again when the session changes. Its actions are not
// awaited.
class StartPage : public LandingScaffold {
  Q_OBJECT
public:
  StartPage(RecentProjectsView &session, std::function<void()> onNewProject, QWidget *parent = nullptr);

  // The widgets tests and the shell reach.
  struct Parts {
    QWidget *content = nullptr;
    kest::KestButton *newProject = nullptr;
    kest::KestButton *openProject = nullptr;
    kest::KestText *error = nullptr;
    kest::KestButton *clear = nullptr;
    std::vector<RecentProjectTile *> tiles;
    kest::KestScrollView *scroll = nullptr;
    QWidget *hero = nullptr;
    QWidget *recents = nullptr;
  };

  kest::KestButton *newProjectButton() const { return _parts.newProject; }
  kest::KestButton *openProjectButton() const { return _parts.openProject; }
  // Null without an open error.
  kest::KestText *errorText() const { return _parts.error; }
  // Null without recents.
  kest::KestButton *clearRecentsButton() const { return _parts.clear; }
  const std::vector<RecentProjectTile *> &tiles() const { return _parts.tiles; }
  kest::KestScrollView *heroScroll() const { return _parts.scroll; }
  QWidget *hero() const { return _parts.hero; }
  // Null without recents.
  QWidget *recentProjects() const { return _parts.recents; }

protected:
  // The page takes the focus the window's root holds (or none) itself, so
  // Tab goes on to New Project.
  void showEvent(QShowEvent *event) override;

private:
  StartPage(Parts parts, QWidget *parent);
  static Parts build(RecentProjectsView &session, std::function<void()> onNewProject);

  Parts _parts;
};

// One recent project: the folder badge, its name and its full path. The
// accent fills it while the pointer is over it, rounded only at the card's
// outer corners; a tap opens it.
class RecentProjectTile : public kest::KestSingleChildHost, public kest::KestAccessibleControl {
  Q_OBJECT
public:
  RecentProjectTile(QString path, bool first, bool last, std::function<void()> onTap,
                    QWidget *parent = nullptr);

  const QString &path() const { return _path; }
  bool hovered() const { return _hovered; }
  kest::KestText *nameText() const { return _name; }
  kest::KestText *pathText() const { return _pathText; }
  // The corner radius of the highlight in logical pixels (top-left,
  // top-right, bottom-right, bottom-left).
  std::array<double, 4> cornerRadii() const;

  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  bool accessiblePressable() const override { return bool(_onTap); }
  void accessiblePress() override;

protected:
  void paintEvent(QPaintEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  void setHovered(bool hovered);

  QString _path;
  bool _first;
  bool _last;
  bool _hovered = false;
  std::function<void()> _onTap;
  kest::KestText *_name;
  kest::KestText *_pathText;
};

} // namespace tarnwick
