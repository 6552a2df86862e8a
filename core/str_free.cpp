/*
 * Frees a text from the heap; null does nothing.
 */
#include <cstdlib>

#include "internal_strings.h"

void VLIBCStrFree(char *sz) { std::free(sz); }
