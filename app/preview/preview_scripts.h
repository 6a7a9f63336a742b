#pragma once

#include <QString>

namespace tarnwick::preview {

// The preview's fixed page scripts.
QString previewBootstrapScript();
QString previewCachePurgeScript();
// Expressions: true once the previewed app's main has run / once the purge
// is over.
QString previewMainExecutedProbe();
QString previewPurgePoll();

namespace detail {
// A script text of the library's resources.
QString scriptText(const QString &name);
} // namespace detail

} // namespace tarnwick::preview
