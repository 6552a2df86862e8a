/*
 * Seeds rand on the first call only, from the time plus the process id, so that processes started
 * in the same second differ.
 */
#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"
#include "velm/scheduler/task.h"

extern "C" void VELMSchedRandomInit(void) {
    static bool seeded = false;
    if (seeded) return;
    seeded = true;
    srand(static_cast<unsigned>(velm::platform::now() + getpid()));
}
