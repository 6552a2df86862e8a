// Private helpers of the file-index queue.
#pragma once

#include <optional>
#include <string>

namespace velm::index {

// An absolute, resolved form of a path given to the queue: relative paths
// are taken from the current directory ("./" dropped). nullopt when the
// path holds a line break or, once resolved, a ".." component.
std::optional<std::string> normalize(const char *path);

// Whether the queue may name the path: under "/volume%d/" or
// "/volumeGluster%d/" with something after the root, and in none of the
// bookkeeping files and folders.
bool indexable(const std::string &path);

}  // namespace velm::index
