#pragma once

// The slate scheme type lives beside the base scheme it derives from.
#include "kest/src/theme/color_scheme/base.h"
