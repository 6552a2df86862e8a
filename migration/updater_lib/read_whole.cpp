/*
 * Appends a file's bytes to the caller's string in pieces, keeping what the string already held.
 */
#include <cstdio>
#include <string>

#include "common/owners.h"
#include "step_helpers.h"

namespace velm::migration {

bool read_whole(const char *path, std::string &content) {
    velm::UniqueFile file(std::fopen(path, "re"));
    if (!file) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) content.append(buf, n);
    // fread returns 0 at the end and on an error alike; ferror tells them apart.
    return std::ferror(file.get()) == 0;
}

}  // namespace velm::migration
