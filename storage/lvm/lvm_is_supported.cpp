#include "common/diag.h"
#include "storage/lvm/internal.h"
#include "velm/core/conf.h"

VELM_SOURCE_NAME("lvm_is_supported");

// LVM is used only on models that support RAID.
extern "C" int VELMLvmIsSupported(void) { return VLIBCConfSupportRaid() ? 1 : 0; }
