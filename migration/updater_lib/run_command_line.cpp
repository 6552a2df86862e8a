/*
 * Runs a text as a shell command on the caller's own output and error streams and returns its
 * status.
 */
#include "common/run.h"
#include "step_helpers.h"

namespace velm::migration {

int run_command_line(const char *command) {
    return run_program({"/bin/sh", "-c", command}, RunOptions().with_out(Stream::inherit()).with_err(Stream::inherit()))
        .status;
}

}  // namespace velm::migration
