// The parser harnesses shared by the libFuzzer programs (fuzz build) and the
// corpus replay test (normal build). Each writes the input to a private
// temporary file, runs the parsers and writers on it and aborts when an
// invariant that must hold is broken. Always returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

int velm_fuzz_keyvalue(const uint8_t *data, size_t size);
int velm_fuzz_section(const uint8_t *data, size_t size);
int velm_fuzz_lines(const uint8_t *data, size_t size);
