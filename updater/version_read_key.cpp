/*
 * Thin helpers for the version readers: a lookup result of zero or less counts as failure, and
 * text without leading digits converts to 0.
 */
#include <cstdlib>

#include "updater/internal.h"
#include "velm/core/file.h"

namespace velm::updater {

bool read_key(const char *file, const char *key, char *buf, int size) {
    return VLIBCFileGetKeyValue(file, key, buf, size, 0) > 0;
}

int to_int(const char *text) { return static_cast<int>(strtol(text, nullptr, 10)); }

long long to_int64(const char *text) { return strtoll(text, nullptr, 10); }

}  // namespace velm::updater
