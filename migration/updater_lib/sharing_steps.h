// Operations shared by the file-sharing and directory-service steps.
#pragma once

#include <stdio.h>

#include "velm/accounts/share.h"
#include "velm/core/strhash.h"

extern "C" {

// Removes `max protocol` from [global] of the file. 0 or -1 (no [global]).
int RemoveSmbMaxProtocol(const char *szPath);
// Whether the appliance is a domain member; 0 when that cannot be told.
int IsDomainEnabled(void);
// Stores the share section's keys as one share record. 0 or -1.
int ShareDBSetOne(VELM_SHARE_DB *pDb, const VLIBCSzHash *pHash, const char *szName);
// Stores every share section of the file-sharing configuration. 0, or -1
// when the stream could not be read to its end or a share failed.
int ShareDBSetFromSmbConf(FILE *fp, VELM_SHARE_DB *pDb);
// Marks the folders that network backups archived inside shared folders.
int MarkShareArchiveMeta(void);
int TouchMetaUpdate(const char *szFolder, const char *szEntry, const char *szArchived);
}
