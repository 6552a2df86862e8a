/*
 * Rebuilds the shared password tables from the configured key or its fallback.
 */
#include "core/internal_proc.h"
#include "velm/core/base64.h"

void VELMCryptTableInit(void) {
    using namespace velm::scramble;
    build_tables(key_setting("password_scrambler_key", "Qv7Lm2Xe9Rt4W"), password_tables());
}
