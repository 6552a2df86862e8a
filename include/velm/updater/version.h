/* Version records of the installed system and of an update package, and the
 * test whether a package may be installed over the system. */
#ifndef VELM_UPDATER_VERSION_H
#define VELM_UPDATER_VERSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The installed system. version = major * 100 + minor % 100. */
typedef struct {
    char unique[33];
    int major;
    int minor;
    int version;
    int buildnumber;
    int buildphase;
} UPDT_SYS_VERSION;

/* The package; the sizes are in KB. */
typedef struct {
    char unique[33];
    int major;
    int minor;
    int buildphase;
    int buildnumber;
    int version;
    int64_t extractsize;
    int64_t packageextractsize;
    int64_t indexdbextractsize;
    int64_t velmtromekimgextractsize;
} UPDT_PATCH_VERSION;

/* Reads the installed system below szRoot ("/" or a mounted system
 * partition). 0, or -1 with the updater's result code in *pErr (8 model
 * identity unreadable, 6 any other failure). */
int UPDTGetSysVersion(const char *szRoot, UPDT_SYS_VERSION *pVersion, int *pErr);

/* Reads the "VERSION" file of the package directory. 0, or -1 with the
 * result code in *pErr (7 bad file or missing key, 9 model identity). */
int UPDTGetPatchVersion(const char *szDir, UPDT_PATCH_VERSION *pVersion, int *pErr);

/* 0 when the package may be installed over the system, else -1 with the
 * result code in *pErr (13 major version, 20 system too old, 10 build). */
int UPDTCheckVersion(const UPDT_SYS_VERSION *pSys, const UPDT_PATCH_VERSION *pPatch,
                     int isNetworkInstall, int allowEqual, int *pErr);

/* Orders dotted version strings: -1, 0 or 1. */
int UPDTCompareVersionString(const char *szA, const char *szB);

#ifdef __cplusplus
}
#endif

#endif
