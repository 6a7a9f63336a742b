/*
 * Gives the host program an update library that refuses every key.
 */
#include "standins/update_library/update_library.h"

namespace tarnwick::standins {

std::unique_ptr<UpdateLibrary> makeUpdateLibrary() { return std::make_unique<NoUpdateLibrary>(); }

} // namespace tarnwick::standins
