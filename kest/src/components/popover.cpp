#include "kest/src/components/popover.h"
