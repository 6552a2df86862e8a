/*
 * Puts a backslash before each byte; when room runs out, the whole pairs already written are
 * terminated and -1 is returned.
 */
#include "core/internal_strings.h"

int VLIBCStrBackslashEscape(const char *szText, char *szOut, int cbOut) {
    if (!szText || !szOut || cbOut <= 0) return -1;
    size_t room = static_cast<size_t>(cbOut), o = 0;
    for (const char *p = szText; *p; ++p) {
        if (o + 2 >= room) {
            szOut[o] = '\0';
            return -1;
        }
        szOut[o++] = '\\';
        szOut[o++] = *p;
    }
    szOut[o] = '\0';
    return 0;
}
