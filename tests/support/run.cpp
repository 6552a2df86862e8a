/*
 * Passes a test's command to the sandbox's program runner and moves the captured output into
 * RunResult.
 */
#include "sandbox.h"
#include "sandbox/sandbox.h"

namespace velm::test {

RunResult run(const std::vector<std::string> &argv, std::string_view input) {
    velm::sim::ProgramResult result = velm::sim::run_program(argv, input);
    return {result.status, std::move(result.out), std::move(result.err)};
}

}  // namespace velm::test
