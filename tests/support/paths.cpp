/*
 * Joins a name onto the sandbox's fixtures or build directory, without checking that the result
 * exists.
 */
#include "sandbox.h"
#include "sandbox/sandbox.h"

namespace velm::test {

std::string fixture(std::string_view name) { return std::string(velm::sim::kFixturesDir) + "/" + std::string(name); }

std::string build_artifact(std::string_view name) {
    return std::string(velm::sim::kBuildDir) + "/" + std::string(name);
}

}  // namespace velm::test
