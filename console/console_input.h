// The keyboard class under its platform-neutral name.
#pragma once

#include "console/console_input_linux.h"

class TInput : public TInputLinux {
public:
    using TInputLinux::TInputLinux;
};
