// The platform-neutral output class: the Linux one, unchanged.
#pragma once

#include "console/console_output_linux.h"

class TOutput : public TOutputLinux {
public:
    using TOutputLinux::TOutputLinux;
};
