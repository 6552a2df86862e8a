/*
 * Opens the BIOS device read-write; the caller must close the descriptor.
 */
#include <fcntl.h>

#include "velm/storage/ebox.h"

int VELMBiosDevOpen(void) { return open("/dev/velmbios", O_RDWR | O_CLOEXEC); }
