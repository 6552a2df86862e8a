#include "platform/serial_line.h"

#include <sys/stat.h>

namespace velm::platform {

int serial_line_get(int fd, struct termios *settings) { return tcgetattr(fd, settings); }

int serial_line_apply(int fd, const struct termios &settings) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    if (S_ISREG(st.st_mode)) return 0;
    return tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace velm::platform
