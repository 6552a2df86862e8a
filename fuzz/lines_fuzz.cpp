// libFuzzer entry of the lines harness (fuzz build only).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return velm_fuzz_lines(data, size); }
