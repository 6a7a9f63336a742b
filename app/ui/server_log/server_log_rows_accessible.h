#pragma once

// The rows' accessibility: the list's interface and one per row in view.

namespace tarnwick {

class ServerLogRows;

// Lets assistive technology read every ServerLogRows; once per process.
void installRowsAccessible();
// Lets go of the row interfaces registered for `rows`.
void releaseRowsAccessible(const ServerLogRows *rows);

} // namespace tarnwick
