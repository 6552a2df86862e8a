/* Built-in service data locations: where the built-in services keep their
 * data, published by links under "/var/services". */
#ifndef VELM_ACCOUNTS_DATALOCATION_H
#define VELM_ACCOUNTS_DATALOCATION_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_SERVICE_ID_MIN 1
#define VELM_SERVICE_ID_MAX 11
#define VELM_SERVICE_ID_PHOTO 2
#define VELM_SERVICE_ID_SURVEILLANCE 9

#define VELMERR_SERVICE_LINK 0xE200 /* a service path that is no link */

/* Data-path kinds. */
#define VELM_SERVICE_DATA_NAME  0 /* the service's name */
#define VELM_SERVICE_DATA_SHARE 1 /* the shared folder of that name */
#define VELM_SERVICE_DATA_DB    2 /* "@dbdata/<name>" */

typedef struct {
    int id;
    int linkHealthy;       /* the link resolves to an existing directory */
    char szName[52];
    char szLinkPath[104];
    char szLinkTarget[52];
    char szVolumePath[52];
    char szDataPath[128];
    int supported;
    int dataPathKind;
    int fieldA;
    int fieldB;            /* 4 on models without internal disks */
    int reserved;
    int externalVolume;    /* the volume is a USB or eSATA one */
} VELM_SERVICE_SETTING;

/* 1 the service's link resolves to an existing directory, 0 it does not, -1. */
int VELMServiceSettingGet(int id, VELM_SERVICE_SETTING *pSetting);
/* The link's target and the root of its volume: 1 the target is an existing
 * directory, 0 not (or no link, or on no volume), -1. */
int VELMServiceVolumeGetByLink(const char *szLinkPath, char *szLinkTarget, int cbLinkTarget, char *szVolPath,
                               int cbVolPath);

#ifdef __cplusplus
}
#endif

#endif
