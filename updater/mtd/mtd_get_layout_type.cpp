#include "velm/updater/mtd.h"

// Every supported model has the one layout: six RedBoot images and the FIS
// directory on "/dev/mtd5".
extern "C" int VELMMTDGetLayoutType(void) { return 0; }
