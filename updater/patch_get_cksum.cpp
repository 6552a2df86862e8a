/*
 * Runs cksum on a file or device and hands back its CRC and length as text.
 */
#include <syslog.h>

#include <cstdio>

#include "updater/flash_internal.h"

extern "C" int UPDTGetCksum(const char *szFile, char *szCrc, char *szLength) {
    if (!szFile || !szCrc || !szLength) return -1;
    szCrc[0] = szLength[0] = '\0';
    std::string out;
    // The file is one argument of cksum, never shell text.
    if (velm::updater::flash::run_capture({"/usr/bin/cksum", szFile}, out) < 0) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", szFile);
        return -1;
    }
    // Each buffer needs 16 bytes; output that does not parse leaves the CRC empty with result 0,
    // so callers test it.
    std::sscanf(out.c_str(), "%15s %15s", szCrc, szLength);
    return 0;
}
