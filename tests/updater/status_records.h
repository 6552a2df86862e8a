// Every progress record of a run, in order. The progress file is rewritten
// in place, so its history is lost; a FIFO at its path queues the rewrites
// instead (a run writes far less than a pipe holds) until they are read.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "sandbox.h"
#include "velm/updater/status.h"

namespace velm::test {

class ProgressRecords {
public:
    ProgressRecords() {
        remove_path(UPDT_PROGRESS_FILE);
        EXPECT_EQ(mkfifo(UPDT_PROGRESS_FILE, 0644), 0);
        fd_ = open(UPDT_PROGRESS_FILE, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
    }
    ~ProgressRecords() {
        if (fd_ >= 0) close(fd_);
    }
    ProgressRecords(const ProgressRecords &) = delete;
    ProgressRecords &operator=(const ProgressRecords &) = delete;

    // The records written since the last call, as "A:0", "P:60", ... with a
    // rewrite of the same record right after it left out (it tells nothing).
    std::vector<std::string> take() {
        std::string text;
        char buffer[4096];
        for (ssize_t n; fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        std::vector<std::string> records;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (word.size() > 1 && word.back() == ':') word.pop_back();
            if (records.empty() || records.back() != word) records.push_back(word);
        }
        return records;
    }

private:
    int fd_ = -1;
};

// One expected step of a progress sequence: a record of its own ("P:20"), or
// a run of zero or more records of one phase whose values rise strictly
// between two bounds (both excluded), as while an image is written.
struct ProgressStep {
    char phase;
    int low, high;
    bool run;
};
inline ProgressStep record(char phase, int value) { return {phase, value, value, false}; }
inline ProgressStep rising(char phase, int after, int before) { return {phase, after, before, true}; }

inline std::string joined(const std::vector<std::string> &records) {
    std::string text;
    for (const auto &r : records) text += (text.empty() ? "" : " ") + r;
    return text;
}

// Whether the records follow the steps exactly, nothing left over.
inline testing::AssertionResult follows(const std::vector<std::string> &records,
                                        const std::vector<ProgressStep> &steps) {
    size_t i = 0;
    auto phase_of = [&](size_t at) { return records[at][0]; };
    auto value_of = [&](size_t at) { return std::stoi(records[at].substr(2)); };
    for (const ProgressStep &step : steps) {
        if (step.run) {
            int last = step.low;
            while (i < records.size() && phase_of(i) == step.phase && value_of(i) > last && value_of(i) < step.high)
                last = value_of(i++);
            continue;
        }
        if (i >= records.size() || phase_of(i) != step.phase || value_of(i) != step.low)
            return testing::AssertionFailure() << "record " << i << " is not " << step.phase << ":" << step.low
                                               << " in: " << joined(records);
        ++i;
    }
    if (i != records.size()) return testing::AssertionFailure() << "more records from " << i << " in: " << joined(records);
    return testing::AssertionSuccess();
}

}  // namespace velm::test
