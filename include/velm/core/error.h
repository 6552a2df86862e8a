/* Process-wide error record and the VELMERR codes. */
#ifndef VELM_CORE_ERROR_H
#define VELM_CORE_ERROR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Codes shared by every subsystem: 16-bit values whose low byte is 0. */
#define VELMERR_BUFFER_SMALL      0x0100
#define VELMERR_OUT_OF_MEMORY     0x0200
#define VELMERR_ACCESS            0x0300
#define VELMERR_LOCK              0x0400
#define VELMERR_UNLOCK            0x0500
#define VELMERR_NO_DEVICE         0x0600
#define VELMERR_NOT_EXIST         0x0700
#define VELMERR_OPEN              0x0900
#define VELMERR_READ              0x0A00
#define VELMERR_WRITE             0x0B00
#define VELMERR_LOCK_DIR          0x0C00
#define VELMERR_BAD_PARAMETERS    0x0D00
#define VELMERR_BAD_ADDRESS       0x1000
#define VELMERR_NOT_FOUND         0x2000
#define VELMERR_SECTION_NOT_FOUND 0x2200
#define VELMERR_STAT              0x2700
#define VELMERR_RENAME            0x2800
#define VELMERR_NO_SPACE          0x2900
#define VELMERR_EXEC              0x2A00
#define VELMERR_TIMEOUT           0x2E00
#define VELMERR_PRINTF            0x3100
#define VELMERR_FORMAT            0x4000
#define VELMERR_IO                0x6C00
#define VELMERR_UNKNOWN           0x8000
#define VELMERR_OPERATION         0x8100
#define VELMERR_READ_ONLY         0x8400
#define VELMERR_FORK              0x9700
#define VELMERR_NOT_DIR           0xA000
#define VELMERR_INTERRUPTED       0xA700
#define VELMERR_DB_CORRUPT        0xB100
#define VELMERR_DB_GET            0xB200
#define VELMERR_DB_PUT            0xB300
#define VELMERR_DB_DEL            0xB400
#define VELMERR_DB_END            0xB500
#define VELMERR_NOT_SUPPORTED     0xD900

/* Codes of one area, named for the meaning that area gives them. */
/* Storage spaces: the pool metadata has no room or no such key. */
#define VELMERR_POOL_META         0x2100
/* Storage layers: no layer of that type (the network code gives the same
 * value its own name, VELMERR_NET_IF_TYPE). */
#define VELMERR_NO_LAYER_TYPE     0xBC00
/* Storage layers: the layer already exists. */
#define VELMERR_EXISTS            0xC000
/* File indexing not available; storage layers: the layer type is not
 * supported on this appliance. */
#define VELMERR_UNAVAILABLE       0xD100
/* Storage spaces: a space refuses the operation. */
#define VELMERR_SPACE_REFUSED     0xDA00

/* The record as the getters report it. */
typedef struct {
    int code;
    const char *file;
    int line;
} VLIBCErrRecord;

/* Stores code, source-file name and line; returns the code. */
int VLIBCErrSet(int code, const char *szFile, int line);
/* Stores the code and clears file and line. */
void VLIBCErrSetCode(int code);
/* The record's code, file name (may be NULL) and line. */
int VLIBCErrGet(void);
const char *VLIBCErrGetFile(void);
int VLIBCErrGetLine(void);

/* Empties a log file and syncs it; does nothing when it cannot be opened. */
void VLIBCErrorLogClear(const char *szFile);
/* Appends the text and a newline, syncs; 0 or -1 with the record set. */
int VLIBCErrorLogSet(const char *szFile, const char *szText);

#ifdef __cplusplus
}
#endif

#endif
