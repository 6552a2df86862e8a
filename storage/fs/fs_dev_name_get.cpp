/*
 * Turns a device path into a flat name without slashes: "/dev/mapper/vg1" becomes "mapper.vg1",
 * while a path outside /dev/ keeps only its last part.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "velm/storage/fs.h"

int VELMFSDevNameGet(const char *szDev, char *szBuf, int cbBuf) {
    if (!szDev || !szBuf || cbBuf < 1) return -1;
    std::string name;
    if (std::strncmp(szDev, "/dev/", 5) == 0) {
        name = szDev + 5;
        for (char &c : name)
            if (c == '/') c = '.';
    } else {
        const char *slash = std::strrchr(szDev, '/');
        name = slash ? slash + 1 : szDev;
    }
    // Too long a name is cut to fit, still with 0 returned.
    std::snprintf(szBuf, cbBuf, "%s", name.c_str());
    return 0;
}
