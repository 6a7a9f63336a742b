#pragma once

namespace tarnwick::bench {

// The word a bench prints beside its goal.
inline const char *goalWord(bool met) { return met ? "met" : "NOT MET"; }

} // namespace tarnwick::bench
