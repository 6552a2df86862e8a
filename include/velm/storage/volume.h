/* Volumes: the roots under which storage is named ("/volume1",
 * "/volumeUSB1/usbshare1-1", ...) and their kinds. */
#ifndef VELM_STORAGE_VOLUME_H
#define VELM_STORAGE_VOLUME_H

#ifdef __cplusplus
extern "C" {
#endif

/* Volume kinds (bit values). */
typedef enum {
    VOLUME_KIND_INTERNAL = 1, /* "/volume%d" */
    VOLUME_KIND_X = 2,        /* "/volumeX%d" */
    VOLUME_KIND_USB = 4,      /* under "/volumeUSB" */
    VOLUME_KIND_SATA = 8,     /* under "/volumeSATA" (eSATA) */
    VOLUME_KIND_GLUSTER = 64, /* "/volumeGluster%d" */
} VOLUME_KIND;

/* A volume root into its number (out[0]) and kind (out[1]): 1 parsed, 0 not
 * a supported volume path, -1 null arguments (VELMERR_BAD_PARAMETERS). */
int VELMVolumePathParse(const char *szPath, int out[2]);

/* The volume root that holds a path, and the volume's kind. */
typedef struct {
    char szVolPath[128];
    int kind;
} VOLUME_PATH_INFO;

/* 0 and the root of the volume the path lies on; -1 when the path is on no
 * volume (no error set) or an argument is null (VELMERR_BAD_PARAMETERS). */
int VELMVolumeSharePathParse(const char *szPath, VOLUME_PATH_INFO *pInfo);

#ifdef __cplusplus
}
#endif

#endif
