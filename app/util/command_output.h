#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace tarnwick {

// "\x1B\[[0-9;]*[A-Za-z]": colour and cursor escapes in tool output.
const QRegularExpression &ansiEscapePattern();

// The lines a terminal would show for captured command output: escapes
// removed, carriage-return redraws collapsed to their last visible state,
// trailing blanks trimmed, runs of blank lines folded to one.
QStringList commandOutputLines(const QString &output);

// The part of the lines worth showing for a failure: from two lines before the
// first "error:"/"fatal:" line on, else the last 20 lines.
QString failureExcerpt(const QStringList &lines);

} // namespace tarnwick
