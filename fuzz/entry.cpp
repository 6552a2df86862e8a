// libFuzzer entry of one harness (fuzz build only): VELM_FUZZ_TARGET names
// the target function of targets.h.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return VELM_FUZZ_TARGET(data, size); }
