// Waiting for what a started program does in the background, by polling
// (up to five seconds, without timing anything).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sandbox.h"

namespace velm::test {

// The file's content once it holds a whole line; "" when none came.
inline std::string wait_for_line(const std::string &path) {
    for (int i = 0; i < 500; ++i) {
        if (exists(path)) {
            std::string text = read_file(path);
            if (!text.empty() && text.back() == '\n') return text;
        }
        usleep(10000);
    }
    return "";
}

// True once the process is gone or a zombie waiting for its parent.
inline bool process_gone(pid_t pid) {
    const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 500; ++i) {
        FILE *fp = std::fopen(stat_path.c_str(), "r");
        if (!fp) return true;
        char state = 0;
        const int read = std::fscanf(fp, "%*d (%*[^)]) %c", &state);
        std::fclose(fp);
        if (read == 1 && state == 'Z') return true;
        usleep(10000);
    }
    return false;
}

}  // namespace velm::test
