// The updater as the demo runs it: the shipping program's entry on the
// simulated appliance's devices, waits and maker calls.
#include "devices/devices.h"
#include "velm/updater.h"

int main(int argc, char **argv) {
    velm::platform::sim::install();
    return UpdaterMain(argc, argv);
}
