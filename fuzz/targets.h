// The parser harnesses shared by the libFuzzer programs (fuzz build) and the
// corpus replay test (normal build). Each runs the parsers (and writers) on
// the input, through a private temporary file where the parser reads one,
// and aborts when an invariant that must hold is broken. Always returns 0.
#pragma once

#include <cstddef>
#include <cstdint>

// Configuration files of the core library.
int velm_fuzz_keyvalue(const uint8_t *data, size_t size);
int velm_fuzz_section(const uint8_t *data, size_t size);
int velm_fuzz_lines(const uint8_t *data, size_t size);
// Output of outside tools and kernel files.
int velm_fuzz_examine(const uint8_t *data, size_t size);
int velm_fuzz_sfdisk_listing(const uint8_t *data, size_t size);
int velm_fuzz_proc_status(const uint8_t *data, size_t size);
int velm_fuzz_fis(const uint8_t *data, size_t size);
int velm_fuzz_mounts(const uint8_t *data, size_t size);
int velm_fuzz_smart(const uint8_t *data, size_t size);
int velm_fuzz_lvm(const uint8_t *data, size_t size);
int velm_fuzz_space_map(const uint8_t *data, size_t size);
int velm_fuzz_schedule(const uint8_t *data, size_t size);
// The version files of the installed system and of an update package.
int velm_fuzz_version(const uint8_t *data, size_t size);
