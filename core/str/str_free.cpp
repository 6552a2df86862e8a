/*
 * Releases a heap-allocated text with free; null is accepted.
 */
#include <cstdlib>

#include "core/internal_strings.h"

void VLIBCStrFree(char *sz) { std::free(sz); }
