#include "app/widgets/app_dialog.h"
