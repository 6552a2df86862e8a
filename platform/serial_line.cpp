#include "platform/serial_line.h"

#include "platform/platform.h"

namespace velm::platform {

int serial_line_get(int fd, struct termios *settings) { return tcgetattr(fd, settings); }

int serial_line_apply(int fd, const struct termios &settings) {
    if (const StandIns *lent = stand_ins(); lent && lent->serial_line_apply)
        return lent->serial_line_apply(fd, settings);
    return tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace velm::platform
