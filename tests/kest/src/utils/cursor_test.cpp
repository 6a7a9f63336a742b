#include "kest/src/utils/cursor.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace kest {
namespace {

TEST(MouseCursors, MapToQtShapesAndDeferUnsets) {
  QWidget parent;
  auto *w = new QWidget(&parent);
  parent.setCursor(Qt::WaitCursor);
  for (auto [cursor, shape] : {std::pair{MouseCursor::basic, Qt::ArrowCursor},
                               std::pair{MouseCursor::click, Qt::PointingHandCursor},
                               std::pair{MouseCursor::forbidden, Qt::ForbiddenCursor},
                               std::pair{MouseCursor::text, Qt::IBeamCursor},
                               std::pair{MouseCursor::defer, Qt::WaitCursor}}) {
    applyMouseCursor(w, cursor);
    EXPECT_EQ(w->cursor().shape(), shape);
  }
  EXPECT_FALSE(w->testAttribute(Qt::WA_SetCursor));
}

TEST(MouseCursors, TheProviderShowsItsControllersCursorOnTheRoot) {
  QWidget root;
  auto *child = new QWidget(&root);
  auto *provider = new KestMouseCursorProvider(&root);
  ASSERT_EQ(KestMouseCursorProvider::maybeOf(child), provider->controller());
  EXPECT_FALSE(root.testAttribute(Qt::WA_SetCursor));
  provider->controller()->setCursor(MouseCursor::forbidden);
  EXPECT_EQ(child->cursor().shape(), Qt::ForbiddenCursor);
}

} // namespace
} // namespace kest
