// Runs a migration step twice: the second run must leave every file as the
// first left it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sandbox.h"

namespace velm::test {

inline std::map<std::string, std::string> snapshot_files(const std::vector<std::string> &files) {
    std::map<std::string, std::string> contents;
    for (const auto &file : files) contents[file] = exists(file) ? read_file(file) : "<missing>";
    return contents;
}

// The first run's result; the second run must give the same and change none
// of the files.
inline int run_twice(int (*step)(), const std::vector<std::string> &files) {
    const int first = step();
    const auto after_first = snapshot_files(files);
    EXPECT_EQ(step(), first) << "second run";
    EXPECT_EQ(snapshot_files(files), after_first) << "second run changed a file";
    return first;
}


}  // namespace velm::test
