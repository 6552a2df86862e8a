// Fake programs: a /bin/sh script that records its argv, then runs the
// scenario with the same "$@".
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
    std::string script = "#!/bin/sh\n";
    script += kRecorder;
    script += "'" + fake.log + "'\n";
    script += scenario;
    script += "\n";
    write_file(path, script, 0755);
    return fake;
}

std::vector<std::vector<std::string>> FakeProgram::calls() const {
    std::vector<std::vector<std::string>> runs;
    std::string data = read_file(log);
    size_t pos = 0;
    auto next_field = [&](std::string &field) {
        size_t end = data.find('\0', pos);
        if (end == std::string::npos) return false;
        field = data.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string count;
    while (next_field(count)) {
        std::vector<std::string> argv(std::stoul(count) + 1);
        for (std::string &arg : argv) {
            if (!next_field(arg)) {
                ADD_FAILURE() << "truncated record in " << log;
                return runs;
            }
        }
        runs.push_back(std::move(argv));
    }
    return runs;
}

}  // namespace velm::test
