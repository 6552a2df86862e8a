#include "velm/storage/disk.h"

// No supported model has SAS disks: every request fails.
int sas_command_interface(int, int, unsigned char *) { return -1; }
