// Serial-line settings, read and applied on the terminal. (On a simulated
// appliance a regular file standing in for the line takes them without
// effect.)
#pragma once

#include <termios.h>

namespace velm::platform {

// tcgetattr(3): 0, or -1 with errno.
int serial_line_get(int fd, struct termios *settings);
// tcsetattr(3) with TCSANOW: 0, or -1 with errno.
int serial_line_apply(int fd, const struct termios &settings);

}  // namespace velm::platform
