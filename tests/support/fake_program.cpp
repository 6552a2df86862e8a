// Fake programs: a /bin/sh script that records its argv and environment,
// then runs the scenario with the same "$@".
#include <gtest/gtest.h>

#include <stdexcept>

#include "sandbox.h"
#include "sandbox/sandbox.h"

namespace velm::test {
namespace {

constexpr char kFakeLogDir[] = "/.sandbox/fakes";

// Each run appends one record: its argument count, then "$0" and every
// argument, all NUL-terminated, in one write.
constexpr char kRecorder[] = "printf '%s\\0' \"$#\" \"$0\" \"$@\" >> ";
// And its environment: "NAME=value" entries, NUL-terminated, then an empty
// entry, under a lock since env writes in several pieces.
constexpr char kEnvRecorder[] = "{ /usr/bin/flock -x 9; /usr/bin/env -0; printf '\\0'; } "
                                "9>>\"$__velm_env\" >>\"$__velm_env\"; unset __velm_env\n";

std::string env_log_of(const std::string &log) { return log + ".env"; }

// Splits NUL-terminated fields from `pos` on; false at the end of the data.
bool next_field(const std::string &data, size_t &pos, std::string &field) {
    size_t end = data.find('\0', pos);
    if (end == std::string::npos) return false;
    field = data.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

std::string next_log_path(const std::string &path) {
    static int installed = 0;
    std::string name = path.substr(path.rfind('/') + 1);
    return std::string(kFakeLogDir) + "/" + std::to_string(++installed) + "-" + name + ".calls";
}

}  // namespace

FakeProgram install_fake(const std::string &path, std::string_view scenario) {
    if (path.empty() || path[0] != '/') throw std::invalid_argument("a fake needs an absolute path: " + path);
    FakeProgram fake{path, next_log_path(path)};
    make_dir(kFakeLogDir, 01777);
    write_file(fake.log, "", 0666);
    write_file(env_log_of(fake.log), "", 0666);
    std::string script = "#!/bin/sh\n";
    script += kRecorder;
    script += "'" + fake.log + "'\n";
    script += "__velm_env='" + env_log_of(fake.log) + "'; ";
    script += kEnvRecorder;
    script += scenario;
    script += "\n";
    write_file(path, script, 0755);
    return fake;
}

std::vector<std::vector<std::string>> FakeProgram::calls() const {
    std::vector<std::vector<std::string>> runs;
    std::string data = read_file(log);
    size_t pos = 0;
    std::string count;
    while (next_field(data, pos, count)) {
        std::vector<std::string> argv(std::stoul(count) + 1);
        for (std::string &arg : argv) {
            if (!next_field(data, pos, arg)) {
                ADD_FAILURE() << "truncated record in " << log;
                return runs;
            }
        }
        runs.push_back(std::move(argv));
    }
    return runs;
}

std::vector<std::map<std::string, std::string>> FakeProgram::environments() const {
    std::vector<std::map<std::string, std::string>> runs;
    std::string data = read_file(env_log_of(log));
    size_t pos = 0;
    std::map<std::string, std::string> run;
    for (std::string entry; next_field(data, pos, entry);) {
        if (entry.empty()) {
            runs.push_back(std::move(run));
            run.clear();
            continue;
        }
        size_t eq = entry.find('=');
        run[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    return runs;
}

}  // namespace velm::test
