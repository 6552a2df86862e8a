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

namespace velm::updater {

// Sets `extramsg` in the message file (a sentence for the user). The file
// is never reached through a symbolic link. Returns 0, or -1.
int set_extra_message(const char *text);

// UPDTWriteStatusFile, optionally cutting the file after the text (for
// records that may be shorter than the one they replace).
int write_status_file(const char *path, const char *text, bool wait, bool truncate);

// Reads one key of a key/value file (first occurrence) into the buffer;
// false when it is absent or does not fit.
bool read_key(const char *file, const char *key, char *buf, int size);

// Base-10 conversions that stop at the first non-digit (no number gives 0).
int to_int(const char *text);
long long to_int64(const char *text);

}  // namespace velm::updater
