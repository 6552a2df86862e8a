// libFuzzer entry of the section harness (fuzz build only).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return velm_fuzz_section(data, size); }
