/* Virtual-space layers: the table of layer implementations (high
 * availability, snapshot origin, SSD cache), the operations that create,
 * delete, reload and change them in stack order, and the writers of the
 * layer file. The read side of the layer file is velm/storage/space_layer.h. */
#ifndef VELM_STORAGE_VSPACE_H
#define VELM_STORAGE_VSPACE_H

#include <stdint.h>

#include "velm/core/strhash.h"
#include "velm/storage/space.h"
#include "velm/storage/space_layer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- writers of the layer file ---- */

/* Writes the hash as the line of `szKey`; a hash without any layer device
 * removes the line instead, an empty hash changes nothing. Archives after. */
int VELMVirtualSpaceLayerSet(const char *szKey, const VLIBCSzHash *pHash);
/* Removes the line of `szKey` (NULL: the whole file); archives when asked. */
int VELMVirtualSpaceLayerDelete(const char *szKey, int archive);

/* ---- the layer table ---- */

/* Actions of VELMVirtualSpaceCanDo. */
#define VSPACE_ACTION_CREATE 0
#define VSPACE_ACTION_DELETE 1
#define VSPACE_ACTION_LOAD   2
#define VSPACE_ACTION_UNLOAD 3
#define VSPACE_ACTION_CHANGE 12

/* Flags of a change. */
#define VSPACE_CHANGE_REFERENCE 1
#define VSPACE_CHANGE_RAID_UUID 2

/* What an empty slot answers when it is called. */
#define VSPACE_SLOT_EMPTY (-99)

/* Argument records of the slots. */
typedef struct {
    const char *szUnderDevice;
    SPACE_INFO *pSpace;
    void *pConfig;
} VSPACE_CREATE_ARGS; /* create and load */

typedef struct {
    const char *szLayerDevice;
    SPACE_INFO *pSpace;
    const char *szUnderDevice;
} VSPACE_DELETE_ARGS; /* delete and unload (unload leaves szUnderDevice NULL) */

typedef struct {
    int32_t flags;
    SPACE_INFO *pSpace;
    const char *szOldUuid;
    const char *szNewUuid;
    const char *szNewReference;
} VSPACE_CHANGE_ARGS;

typedef struct {
    SPACE_INFO *pSpace;
    const char *szDevice;
} VSPACE_RESIZE_ARGS;

typedef struct {
    const char *szUnused;
    const char *szLayerDevice;
} VSPACE_STAT_ARGS;

typedef struct {
    int32_t spaceType;
    void *pConfig;
    int32_t action;
    int32_t create; /* 1 when the action is a creation */
} VSPACE_MAY_ACT_ARGS;

typedef struct {
    SPACE_INFO *pSpace;
    void *pConfig;
} VSPACE_SEARCH_ARGS;

typedef struct {
    int (*create)(const VSPACE_CREATE_ARGS *pArgs, char *szOut, int cbOut);
    int (*remove)(const VSPACE_DELETE_ARGS *pArgs);
    int (*load)(const VSPACE_CREATE_ARGS *pArgs, char *szOut, int cbOut);
    int (*unload)(const VSPACE_DELETE_ARGS *pArgs);
    int (*change)(const VSPACE_CHANGE_ARGS *pArgs);
    int (*onlineResize)(const VSPACE_RESIZE_ARGS *pArgs);
    int (*statistics)(const VSPACE_STAT_ARGS *pArgs, int *pFlag);
    int (*stage)(int stage);
    int (*mayAct)(const VSPACE_MAY_ACT_ARGS *pArgs);
    int (*supported)(void);
    int (*confSearch)(const VSPACE_SEARCH_ARGS *pArgs, void **ppFound);
    void *(*confGet)(void);
    void (*confFree)(void *pConfig);
    int (*spare)(void);
} VSPACE_LAYER_OPS;

typedef struct {
    int32_t type;
    const char *szName;
    VSPACE_LAYER_OPS ops;
} VIRTUAL_SPACE_LAYER_IMPL;

/* The table in stack order, ended by an entry of type 0. */
extern const VIRTUAL_SPACE_LAYER_IMPL gVirtualSpaceLayerImplTable[];

/* Progress record handed to a change request's callback. */
typedef struct {
    int32_t stage;
    int32_t zero;
    void *pData;
} VSPACE_PROGRESS;

typedef struct {
    int32_t flags; /* VSPACE_CHANGE_* */
    SPACE_INFO *pSpace;
    const char *szNewReference;
    const char *szNewRaidUuid;
    void (*progress)(const VSPACE_PROGRESS *pProgress);
    void *pData;
} VIRTUAL_SPACE_CHANGE_REQUEST;

/* One entry of a configuration list; the list ends with {0, NULL}. */
typedef struct {
    int32_t type;
    void *pConfig;
} VIRTUAL_SPACE_CONF;

/* ---- public operations ---- */

/* Adds one layer (config NULL: the layer finds its own); the new top device
 * into szTop when given. 0, or -1 (0xC000 already there, 0xD100 not
 * supported, 0x0300 refused, 0x8100 a step failed). */
int VELMVirtualSpaceCreate(SPACE_INFO *pSpace, int type, void *pConfig, char *szTop, int cbTop);
/* Removes one layer; -1 and 0x2000 when the space does not carry it. */
int VELMVirtualSpaceDelete(SPACE_INFO *pSpace, int type, char *szTop, int cbTop);
/* Removes every layer from the top down and the space's line. */
int VELMVirtualSpaceDeleteAll(SPACE_INFO *pSpace, char *szDevice, int cbDevice);
int VELMVirtualSpaceChangeAll(const VIRTUAL_SPACE_CHANGE_REQUEST *pRequest);
/* 1 no objection, 0 refused (reason in the error record); -1 null space. */
int VELMVirtualSpaceCanDo(SPACE_INFO *pSpace, int action, int type, int *pAnswer);
int VELMVirtualSpaceConfEnum(VIRTUAL_SPACE_CONF **ppList);
void VELMVirtualSpaceConfFree(VIRTUAL_SPACE_CONF *pList);

/* ---- helpers over the table ---- */

const VIRTUAL_SPACE_LAYER_IMPL *VELMVirtualSpaceImplementFind(int type);
void *VELMVirtualSpaceImplementConfigGet(int type);
void VELMVirtualSpaceImplementConfigFree(int type, void *pConfig);
void *VELMVirtualSpaceImplementConfSearch(int type, const VSPACE_SEARCH_ARGS *pArgs);
int VELMVirtualSpaceImplementCanOnlineResize(int types);
int VELMVirtualSpaceImplementStageCheck(int stage, int entryType, int targetType, int *pFound, int *pAct);
int VELMVirtualSpaceImplementUnderDevGet(int type, const VLIBCSzHash *pHash, char *szBuf, int cbBuf);
int VELMVirtualSpaceImplementUnload(const char *szUuid, SPACE_INFO *pSpace, int type, const VLIBCSzHash *pHash,
                                    int mode, char *szOut, int cbOut);
int VELMVirtualSpaceImplementLoad(int type, const char *szStart, const char *szUuid, SPACE_INFO *pSpace,
                                  const VLIBCSzHash *pHash, char *szTop, int cbTop);
int VELMVirtualSpaceImplementCreate(int type, const char *szUnder, SPACE_INFO *pSpace, void *pConfig,
                                    VLIBCSzHash **ppHash, char *szOut, int cbOut);
int VELMVirtualSpaceImplementDelete(int type, const char *szLayer, SPACE_INFO *pSpace, VLIBCSzHash **ppHash,
                                    char *szOut, int cbOut);
int VELMVirtualSpaceImplementLayerUnload(int type, const char *szLayer, SPACE_INFO *pSpace, VLIBCSzHash **ppHash,
                                         char *szOut, int cbOut);
int VELMVirtualSpaceImplementUnloadAll(SPACE_INFO *pSpace, VLIBCSzHash **ppHash, char *szOut, int cbOut,
                                       int *pTypes);
int VELMVirtualSpaceImplementUnloadChecked(const VIRTUAL_SPACE_LAYER_IMPL *pImpl, const char *szLayer,
                                           SPACE_INFO *pSpace, VLIBCSzHash **ppHash);
int VELMVirtualSpaceImplementLoadOrCreate(const VIRTUAL_SPACE_LAYER_IMPL *pImpl, const char *szUnder,
                                          SPACE_INFO *pSpace, void *pConfig, VLIBCSzHash **ppHash, char *szOut,
                                          int cbOut);
int VELMVirtualSpaceImplementLoadOne(int type, SPACE_INFO *pSpace, const char *szUnder, void *pConfig,
                                     VLIBCSzHash **ppHash, char *szOut, int cbOut);
int VELMVirtualSpaceImplementOnlineResize(SPACE_INFO *pSpace, int types, const VLIBCSzHash *pHash, char *szOut,
                                          int cbOut);
int VELMVirtualSpaceImplementChange(SPACE_INFO *pSpace, int flags, const char *szNewReference, const char *szOldUuid,
                                    const char *szNewUuid, int types);
int VELMVirtualSpaceImplementCommit(const char *szUuid, const VLIBCSzHash *pHash, SPACE_INFO *pSpace, char *szTop,
                                    int cbTop);

#ifdef __cplusplus
}
#endif

#endif
