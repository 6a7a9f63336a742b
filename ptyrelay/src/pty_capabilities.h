#pragma once

namespace tarnwick::ptyrelay {

// What the library reports about a spawned session; nothing is read from it
// yet.
struct PtyCapabilities {};

} // namespace tarnwick::ptyrelay
