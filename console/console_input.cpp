// TInput adds nothing to TInputLinux; this unit only gives it its name.
#include "console/console_input.h"
