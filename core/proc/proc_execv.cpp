#include <string>
#include <vector>

#include "common/run.h"
#include "velm/core/proc.h"

int VLIBCProcExecv(const char *szPath, char *const argv[], int bWait) {
    if (szPath == nullptr || argv == nullptr) {
        return -1;
    }
    std::vector<std::string> args;
    for (char *const *arg = argv; *arg; ++arg) {
        args.emplace_back(*arg);
    }
    if (args.empty()) {
        args.emplace_back(szPath);
    }
    velm::RunOptions options;
    options.with_program(szPath);
    if (!bWait) {
        options.without_waiting();
    }
    const velm::RunResult run = velm::run_program(args, options);
    if (!bWait) {
        return run.status;  // 0 once started
    }
    // A program that could not be executed is a failure, not its status.
    return run.exec_error != 0 ? -1 : run.status;
}
