#include "app/runner/signal_wait.h"
