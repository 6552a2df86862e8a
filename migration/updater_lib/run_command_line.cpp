#include <sys/wait.h>

#include <cstdlib>

#include "step_helpers.h"

namespace velm::migration {

int run_command_line(const char *command) {
    const int status = std::system(command);
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace velm::migration
