#pragma once

// The lines a text widget shows at its width, as the user reads them (the
// marks that place path breaks left out, each line trimmed).
#include "app/widgets/path_text.h"
#include "app/widgets/selectable_text_p.h"

#include <QTextBlock>
#include <QTextLayout>

namespace tarnwick::test {

inline QStringList shownLines(const QWidget *widget) {
  QStringList lines;
  if (auto *path = qobject_cast<const PathText *>(widget)) {
    lines = path->lines();
  } else if (auto *kit = qobject_cast<const kest::KestText *>(widget)) {
    lines = lineTexts(kest::measureText(kit->props().text, kit->resolvedStyle(), kit->width(), kit->props().maxLines));
  } else if (auto *selectable = qobject_cast<const SelectableText *>(widget)) {
    for (QTextBlock block = selectable->document()->begin(); block.isValid(); block = block.next())
      for (int i = 0; i < block.layout()->lineCount(); ++i) {
        const QTextLine line = block.layout()->lineAt(i);
        lines << withoutPathBreaks(block.text().mid(line.textStart(), line.textLength()));
      }
  }
  for (QString &line : lines)
    line = line.trimmed();
  return lines;
}

} // namespace tarnwick::test
