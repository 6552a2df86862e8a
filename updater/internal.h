// Process-wide settings of the update driver and its private helpers. Set
// during start-up and option parsing, read by the driver's operations; one
// thread, no locks.
#pragma once

extern "C" {
// The model keeps its system on UBI (asked once at start-up).
extern int gIsUbifsRoot;
// "/initrd" is absent: the updater runs from a network install.
extern int gIsNetworkInstall;
// -g: group update.
extern int gIsGroupUpdate;
// The data volume that receives the payloads ("/volume1" by default).
extern char gszVolumePath[32];
// The package directory; absolute once the driver has changed into it.
extern char gszUpdaterDir[256];
// The FIS Directory device of the flash patch ("/dev/mtd5"), empty on models
// without the flash patch.
extern char gszDevMtdPartition[16];
}

#include "common/owners.h"

namespace velm::updater {

// Opens a status file in "/tmp" for writing, never blocking: root's own
// regular file with a single name and no other writer (or, with
// `accept_fifo`, root's own FIFO, which a reader of every record may have
// made) is used; anything another user could have put there (their link,
// FIFO or file, a second name of some file, a file others may write) is
// removed and made anew, 0644; root's own link, folder or device is left
// alone and refused. The descriptor, or none with errno.
[[nodiscard]] UniqueFd open_status_file(const char *path, bool accept_fifo);

// Sets `extramsg` in the message file (a sentence for the user), made anew
// when it is not root's own regular file (open_status_file). Returns 0, or -1.
[[nodiscard]] int set_extra_message(const char *text);

// UPDTWriteStatusFile, optionally cutting the file after the text (for
// records that may be shorter than the one they replace).
[[nodiscard]] int write_status_file(const char *path, const char *text, bool wait, bool truncate);

// Reads one key of a key/value file (first occurrence) into the buffer;
// false when it is absent or does not fit.
[[nodiscard]] bool read_key(const char *file, const char *key, char *buf, int size);

// Base-10 conversions that stop at the first non-digit (no number gives 0).
int to_int(const char *text);
long long to_int64(const char *text);

}  // namespace velm::updater
