/* Compiles the public header as C (C11), so C clients can include it. */
#include "ptyrelay_host/ptyrelay.h"

_Static_assert(sizeof(PtySpawnOptions) == 88, "PtySpawnOptions layout");
_Static_assert(sizeof(PtyError) == 272, "PtyError layout");
_Static_assert(sizeof(PtyDebugStats) == 96, "PtyDebugStats layout");
