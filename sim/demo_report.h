// The account that `velm-sim demo` gives of one update: the progress
// history, the FIS directory before and after as one table, and the closing
// summary (result, phases, payloads, migration rows, time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sandbox/flash_builder.h"
#include "sandbox/sandbox.h"

namespace velm::sim::demo {

// One progress record; a value written again right after itself is kept
// once, with the count.
struct ProgressRecord {
    char phase;
    int value;
    int times;
};

// The records "%c:%d:" (blank-separated) read from the progress FIFO, in order.
std::vector<ProgressRecord> parse_progress(const std::string &text);
void print_progress(const std::vector<ProgressRecord> &records);

// Before and after side by side, with what changed for each partition.
void print_fis_table(const std::vector<FisRecord> &before, const std::vector<FisRecord> &after, uint32_t erase_size);

// What one migration row did in the run.
struct RowOutcome {
    std::string name;
    uint32_t build;  // 0: unversioned
    // LoggedFailure: a versioned step returned success but one of its lines
    // tells of a failure (unversioned rows have no lines of their own).
    enum State { Skipped, NotBuilt, Succeeded, Failed, LoggedFailure } state;
    std::vector<std::string> reason;  // the step's own log lines when it failed or logged a failure
};

// The rows of the versioned table for an update from `installed_build`
// (event "all", as the ordinary update runs it), told from the runner's log
// lines.
std::vector<RowOutcome> migration_outcomes(uint32_t installed_build, const std::vector<LogRecord> &syslog);

struct Observed {
    int status = 0;  // the updater's exit status
    std::vector<ProgressRecord> progress;
    std::vector<FisRecord> fis_before, fis_after;
    uint32_t erase_size = 0x10000;
    std::vector<std::string> placed;  // payload paths new after the run
    uint32_t installed_build = 0;
    std::vector<LogRecord> syslog;
    double seconds = 0;
};

void print_summary(const Observed &observed);

// What an exit status of the updater means ("not a result code of the
// updater" for any other value): the one table of the demo and velm-sim.
const char *result_meaning(int code);

}  // namespace velm::sim::demo
