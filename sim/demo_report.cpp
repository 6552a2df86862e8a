/*
 * Turns what was observed of a simulated update run into a readable report on standard output.
 * print_summary leads through the result code, the phases, the flash directory before and after,
 * the placed payloads and the migration rows. For the rows, migration_outcomes replays the step
 * table against the captured log and gives each row a state, which print_migration then groups and
 * prints. parse_progress builds progress records of the kind that print_progress and print_summary
 * show.
 */
#include "demo_report.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string_view>

#include "velm/migration.h"

namespace velm::sim::demo {
namespace {

// Eight digits whatever the value, so 0x40000 prints as 0x00040000 and the table columns line up.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The message of one of the migration runner's log lines (after its
// "libconfigupdate.c:<line> " location), or empty for any other line.
std::string_view runner_message(std::string_view text) {
    // For "libconfigupdate.c:12 step x is not available" the result is "step x is not available".
    // It is a view into the argument, whose text must outlive it.
    if (!text.starts_with("libconfigupdate")) return {};
    size_t blank = text.find(' ');
    return blank == std::string_view::npos ? std::string_view{} : text.substr(blank + 1);
}

// Lines from other sources give an empty message, so the message compared with must not be empty
// or they would all match.
bool is_runner(std::string_view text, std::string_view message) { return runner_message(text) == message; }

const char *phase_name(char phase) {
    switch (phase) {
    case 'A': return "analysis: start-up and package checks";
    case 'P': return "boot-loader script and flash patch";
    case 'C': return "payload placement, image copy and configuration migration";
    case 'R': return "done";
    default: return "unknown phase";
    }
}

}  // namespace

// Gives a fixed text for an updater result, and a fallback text for a code not listed. An exit
// status keeps only the low eight bits, which is why a result of -1 is looked up as 255.
const char *result_meaning(int code) {
    switch (code) {
    case 0: return "success";
    case 1: return "opening the starting directory failed";
    case 2: return "the return to the starting directory failed at clean-up";
    case 3: return "changing into the package directory failed";
    case 5: return "mounting the system partition on /tmpRoot failed";
    case 6: return "the installed system's version file is unreadable or bad";
    case 7: return "the package's VERSION file is missing, unusable or lacks a key";
    case 8: return "the installed model key is unreadable";
    case 9: return "the package's model key is unreadable";
    case 10: return "the package build is not newer than the installed build";
    case 12: return "the package is for another model";
    case 13: return "a major version below 2";
    case 15: return "the backup of the flash partitions failed";
    case 16: return "not enough space on the system partition or on a data volume";
    case 18: return "reading the FIS directory failed";
    case 19: return "starting the boot-loader script failed, or the patch plan failed";
    case 20: return "the installed version is too old for this package, or writing the flash failed";
    case 21: return "no memory for the FIS directory copy";
    case 23: return "the kernel call for the MTD driver buffer failed";
    case 26: return "moving or extracting the root-file-system archive failed";
    case 255: return "a bad option or a failed configuration upgrade (-1)";
    default: return "not a result code of the updater";
    }
}

namespace {

// Describes one flash entry's change; a null record means the entry is absent on that side. Size,
// base and data length are compared separately, so one entry can read "grew by 2 blocks, moved,
// new image".
std::string change_of(const FisRecord *before, const FisRecord *after, uint32_t erase_size) {
    if (!before) return "new";
    if (!after) return "gone";
    std::vector<std::string> changes;
    // Both sizes are made signed before subtracting, so a shrink comes out negative. Growing from
    // 0x200000 to 0x240000 with an erase size of 0x20000 gives 2; a difference below one block
    // rounds to 0 and is not listed. The erase size must not be 0.
    const long blocks = (static_cast<long>(after->size) - static_cast<long>(before->size)) / erase_size;
    if (blocks > 0) changes.push_back("grew by " + std::to_string(blocks) + " blocks");
    if (blocks < 0) changes.push_back("shrank by " + std::to_string(-blocks) + " blocks");
    if (after->flash_base != before->flash_base) changes.push_back("moved");
    if (after->data_length != before->data_length) changes.push_back("new image");
    if (changes.empty()) return "unchanged";
    std::string text = changes[0];
    for (size_t i = 1; i < changes.size(); ++i) text += ", " + changes[i];
    return text;
}

// Names, a few to a line under a two-column indent.
void print_names(const std::vector<const RowOutcome *> &list) {
    std::string line;
    for (const RowOutcome *row : list) {
        // An empty line is never flushed, so a name longer than the limit still gets a line to
        // itself.
        if (!line.empty() && line.size() + row->name.size() > 64) {
            std::cout << "        " << line << "\n";
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + row->name;
    }
    if (!line.empty()) std::cout << "        " << line << "\n";
}

void print_with_lines(const std::vector<const RowOutcome *> &list) {
    for (const RowOutcome *row : list) {
        std::cout << "      " << row->name << ":";
        if (row->reason.empty()) std::cout << " (the step logged no reason)";
        std::cout << "\n";
        for (const std::string &line : row->reason) std::cout << "        " << line << "\n";
    }
}

// Groups the rows by state and prints each group with its count. Failed rows and rows that logged
// a failure show their log lines; succeeded and unbuilt rows show names only, and skipped rows
// just a count.
void print_migration(uint32_t installed_build, const std::vector<LogRecord> &syslog) {
    const std::vector<RowOutcome> rows = migration_outcomes(installed_build, syslog);
    // Indexed by row state, so the states must stay within 0 to 4 and a new one needs a larger
    // array. The pointers refer into rows, which must not change while they are in use.
    std::vector<const RowOutcome *> by_state[5];
    for (const RowOutcome &row : rows) by_state[row.state].push_back(&row);
    std::cout << "  migration rows (from build " << installed_build << ", " << rows.size() << " rows):\n";
    std::cout << "    ran and succeeded  " << by_state[RowOutcome::Succeeded].size() << "\n";
    print_names(by_state[RowOutcome::Succeeded]);
    std::cout << "    failed             " << by_state[RowOutcome::Failed].size() << "\n";
    print_with_lines(by_state[RowOutcome::Failed]);
    if (!by_state[RowOutcome::LoggedFailure].empty()) {
        std::cout << "    succeeded, but logged a failure line  " << by_state[RowOutcome::LoggedFailure].size()
                  << " (often what a step could not find, so had nothing to convert: read them)\n";
        print_with_lines(by_state[RowOutcome::LoggedFailure]);
    }
    std::cout << "    not built yet      " << by_state[RowOutcome::NotBuilt].size();
    if (!by_state[RowOutcome::NotBuilt].empty()) std::cout << " (the runner counts each as a failed step)";
    std::cout << "\n";
    print_names(by_state[RowOutcome::NotBuilt]);
    std::cout << "    skipped            " << by_state[RowOutcome::Skipped].size() << " (for builds before "
              << installed_build << ")\n";
    // Rows that only logged a failure line do not count, since their steps returned success.
    const bool failed = !by_state[RowOutcome::Failed].empty() || !by_state[RowOutcome::NotBuilt].empty();
    std::cout << "    migration result   "
              << (failed ? "failure: an ordinary update goes on after it" : "success") << "\n";
}

}  // namespace

// Splits the text at white space and folds equal neighbours into one record: "A:5 A:5 P:10"
// becomes A:5 with times 2 and P:10 with times 1. The same value returning after another record
// starts a new one.
std::vector<ProgressRecord> parse_progress(const std::string &text) {
    std::vector<ProgressRecord> records;
    std::istringstream items(text);
    for (std::string item; items >> item;) {
        // An item needs a one-character phase, a colon and at least one more character; others are
        // dropped.
        if (item.size() < 3 || item[1] != ':') continue;
        // atoi keeps a minus sign, which print_summary relies on to recognise a failure, and turns
        // text that is no number into 0.
        ProgressRecord record{item[0], std::atoi(item.c_str() + 2), 1};
        if (!records.empty() && records.back().phase == record.phase && records.back().value == record.value)
            ++records.back().times;
        else
            records.push_back(record);
    }
    return records;
}

void print_progress(const std::vector<ProgressRecord> &records) {
    std::string line = " ";
    bool repeats = false;
    for (const ProgressRecord &record : records) {
        std::string item = " " + std::string(1, record.phase) + ":" + std::to_string(record.value);
        if (record.times > 1) {
            item += " x" + std::to_string(record.times);
            repeats = true;
        }
        // Tested before the item is added, so a record is never split across two lines.
        if (line.size() + item.size() > 72) {
            std::cout << line << "\n";
            line = " ";
        }
        line += item;
    }
    // The line starts as a single blank, so a size above 1 means it holds a record.
    std::cout << (line.size() > 1 ? line : "  (none)") << "\n";
    if (repeats)
        std::cout << "  (\"x2\": the same record written twice in a row, shown once: where one step ends and\n"
                     "   the next starts at the same value, where a rounded percentage repeats, and the last\n"
                     "   record, written again with the result)\n";
}

void print_fis_table(const std::vector<FisRecord> &before, const std::vector<FisRecord> &after, uint32_t erase_size) {
    std::printf("  %-16s %-34s %-34s %s\n", "", "before: base, size, data", "after: base, size, data", "change");
    // Names in order of first appearance: the entries from before, then those found only after,
    // each once.
    std::vector<std::string> names;
    for (const auto *list : {&before, &after})
        for (const FisRecord &record : *list) {
            bool known = false;
            for (const std::string &name : names) known = known || name == record.name;
            if (!known) names.push_back(record.name);
        }
    auto find = [](const std::vector<FisRecord> &list, const std::string &name) -> const FisRecord * {
        for (const FisRecord &record : list)
            if (record.name == name) return &record;
        return nullptr;
    };
    // Three ten-character values and two blanks make 32 characters, which fits the 34-wide column.
    auto cell = [](const FisRecord *record) {
        return record ? hex(record->flash_base) + " " + hex(record->size) + " " + hex(record->data_length)
                      : std::string("-");
    };
    for (const std::string &name : names) {
        // Each name came from one of the two lists, so at most one of the pointers is null.
        const FisRecord *b = find(before, name), *a = find(after, name);
        std::printf("  %-16s %-34s %-34s %s\n", name.c_str(), cell(b).c_str(), cell(a).c_str(),
                    change_of(b, a, erase_size).c_str());
    }
    // The rows go through stdio, so they are pushed out before the std::cout text that follows.
    std::fflush(stdout);
}

namespace {

// Ignores case, so "Failed" and "FAILURE" both match. The cast matters because tolower is
// undefined for negative char values.
bool says_failure(std::string_view line) {
    std::string lower(line);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("fail") != std::string::npos;
}

// A row that returned success keeps its lines only when one of them tells of
// a failure: such a step is reported apart, not among the successes.
void keep_failure_lines(RowOutcome &outcome) {
    if (outcome.state == RowOutcome::Failed) return;
    bool logged = false;
    for (const std::string &line : outcome.reason) logged = logged || says_failure(line);
    if (logged) outcome.state = RowOutcome::LoggedFailure;
    else outcome.reason.clear();
}

}  // namespace

// Walks the step table and the captured log side by side and returns one outcome per table row, in
// table order. A versioned row is found by its opening line, an unversioned one only by its
// failure line.
std::vector<RowOutcome> migration_outcomes(uint32_t installed_build, const std::vector<LogRecord> &syslog) {
    std::vector<std::string> lines;
    bool started = false;
    for (const LogRecord &record : syslog) {
        // The runner's lines follow the reader's "Original info" line.
        if (runner_message(record.text).starts_with("Original info before upgrade")) {
            started = true;
            // A later start line discards what was gathered, so only the last run in the log is
            // judged.
            lines.clear();
            continue;
        }
        if (started) lines.push_back(record.text);
    }
    // Rows without a build of their own are logged under the installed build.
    const std::string unversioned_failure = "failed to update config for version: " + std::to_string(installed_build);

    std::vector<RowOutcome> outcomes;
    // The first log line not yet claimed by a row. It only moves forward, so the log must follow
    // the table's order.
    size_t next = 0;
    // The table ends at an entry with neither step nor name; a null step alone marks a row that is
    // not built.
    for (const CONFIG_UPDATE_STEP *row = gConfigUpdateSteps; row->step || row->name; ++row) {
        RowOutcome outcome{row->name, row->build, RowOutcome::Succeeded, {}};
        // A row for the installed build itself still runs: from build 3000, a row for 2999 is
        // skipped and one for 3000 is not. Build 0 marks an unversioned row, which is never
        // skipped.
        if (row->build != 0 && row->build < installed_build) {
            outcome.state = RowOutcome::Skipped;
            outcomes.push_back(outcome);
            continue;
        }
        const std::string not_available = "step " + outcome.name + " is not available";
        if (row->build != 0) {
            // "update config for version: B" opens the row; "failed to exec B"
            // closes a failed one before the next row opens.
            const std::string opens = "update config for version: " + std::to_string(row->build);
            const std::string failed = "failed to exec " + std::to_string(row->build);
            while (next < lines.size() && !is_runner(lines[next], opens)) ++next;
            // Stepping past the opening line lets a second row with the same build find its own.
            if (next < lines.size()) ++next;
            for (size_t i = next; i < lines.size(); ++i) {
                // The next row opened without a failure line in between, so this one succeeded.
                if (runner_message(lines[i]).starts_with("update config for version: ")) break;
                if (is_runner(lines[i], failed)) {
                    outcome.state = RowOutcome::Failed;
                    // The next row's search starts after this failure. On success the cursor stays
                    // put, and that search passes over the lines in between.
                    next = i + 1;
                    break;
                }
                if (!is_runner(lines[i], not_available)) outcome.reason.push_back(lines[i]);
            }
            keep_failure_lines(outcome);
        } else {
            // Nothing opens an unversioned row: its failure is the next
            // "failed to update config" line, unless that line belongs to
            // another row that was not built. Its other lines cannot be told
            // apart from its neighbours', so only such a failure is reported.
            for (size_t i = next; i < lines.size(); ++i) {
                std::string_view message = runner_message(lines[i]);
                if (message.starts_with("update config for version: ")) break;
                // An unavailable-step message naming another row means the failure line that
                // follows it belongs to that row.
                if (message.starts_with("step ") && message != not_available) break;
                if (is_runner(lines[i], unversioned_failure)) {
                    outcome.state = RowOutcome::Failed;
                    next = i + 1;
                    break;
                }
                if (message != not_available) outcome.reason.push_back(lines[i]);
            }
            if (outcome.state != RowOutcome::Failed) outcome.reason.clear();
        }
        // Decided last, so it overrides a failure found in the log. The scan above is still needed
        // to move the cursor past this row's failure line.
        if (!row->step) {
            outcome.state = RowOutcome::NotBuilt;
            outcome.reason.clear();
        }
        outcomes.push_back(outcome);
    }
    return outcomes;
}

void print_summary(const Observed &observed) {
    std::cout << "\n== summary\n";
    std::cout << "  result: " << observed.status << " (" << result_meaning(observed.status) << ")\n";

    std::cout << "  phases:\n";
    for (size_t i = 0; i < observed.progress.size(); ++i) {
        const ProgressRecord &record = observed.progress[i];
        // Only the final record of each run of equal phases is printed, so A:10, A:50, P:20 gives
        // one line for A and one for P.
        const bool last_of_phase = i + 1 == observed.progress.size() || observed.progress[i + 1].phase != record.phase;
        if (!last_of_phase) continue;
        const bool last = i + 1 == observed.progress.size();
        // A phase followed by another counts as passed. For the very last record, -19 reads
        // "failed (result 19)", a non-negative R reads "reached", and C with 80 reads "ended at
        // 80".
        std::string state = !last                ? "passed"
                            : record.value < 0    ? "failed (result " + std::to_string(-record.value) + ")"
                            : record.phase == 'R' ? "reached"
                                                  : "ended at " + std::to_string(record.value);
        std::printf("    %c  %-10s %s\n", record.phase, state.c_str(), phase_name(record.phase));
        std::fflush(stdout);
    }

    std::cout << "  FIS directory:\n";
    print_fis_table(observed.fis_before, observed.fis_after, observed.erase_size);

    std::cout << "  payloads placed:\n";
    if (observed.placed.empty()) std::cout << "    (none)\n";
    for (const std::string &path : observed.placed) std::cout << "    " << path << "\n";

    print_migration(observed.installed_build, observed.syslog);

    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", observed.seconds);
    std::cout << "  time taken: " << seconds << " s (the updater's one-second waits run ten times faster here)\n";
}

}  // namespace velm::sim::demo
