// velm-sim: runs commands on a simulated appliance.
//
//   velm-sim run <appliance-template-dir> -- <command...>
//   velm-sim demo
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/sandbox.h"

namespace {

constexpr char kTemplateDir[] = "/.sandbox/template";

int usage() {
    std::cerr << "usage: velm-sim run <appliance-template-dir> -- <command...>\n"
                 "       velm-sim demo\n";
    return 2;
}

std::string absolute(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        std::perror(path.c_str());
        std::exit(2);
    }
    return resolved;
}

// The build tree this program belongs to (it lives in <build>/sim/), so
// that it also works inside another sandbox.
std::string build_tree() {
    std::string self = absolute("/proc/self/exe");
    return self.substr(0, self.rfind("/sim/"));
}

// Builds the sandbox with the template and the build tree visible inside,
// then lays the template over the new root.
void enter_appliance(const std::string &template_dir) {
    velm::sim::Options options;
    options.binds.push_back({absolute(template_dir), kTemplateDir, true});
    options.binds.push_back({build_tree(), velm::sim::kBuildDir, true});
    velm::sim::enter(options);
    velm::sim::copy_tree(kTemplateDir, "");
}

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

const char *priority_name(int priority) {
    static const char *const names[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
    return names[priority & 7];
}

void print_syslog() {
    for (const auto &record : velm::sim::syslog_records())
        std::cout << "  <" << priority_name(record.priority) << "> " << record.text << "\n";
}

int run_command(int argc, char **argv) {
    if (argc < 5 || std::string(argv[3]) != "--") return usage();
    enter_appliance(argv[2]);
    std::vector<std::string> command(argv + 4, argv + argc);
    velm::sim::ProgramResult result = velm::sim::run_program(command);
    std::cout << result.out;
    std::cerr << result.err;
    std::cout << "== syslog\n";
    print_syslog();
    std::cout << "== exit status " << result.status << "\n";
    return result.status;
}

void section(const std::string &title, const std::string &path) {
    std::cout << "\n== " << title << " (" << path << ")\n";
    std::string text = read_text(path);
    if (text.empty()) {
        std::cout << "  (none)\n";
        return;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) std::cout << "  " << line << "\n";
}

void list_tree(const std::string &path, const std::string &indent = "  ") {
    DIR *dir = opendir(path.c_str());
    if (!dir) {
        std::cout << indent << "(absent)\n";
        return;
    }
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string child = path + "/" + name;
        struct stat st;
        if (lstat(child.c_str(), &st) != 0) continue;
        bool is_dir = S_ISDIR(st.st_mode);
        std::cout << indent << name << (is_dir ? "/" : "") << (is_dir ? "" : "  " + std::to_string(st.st_size) + " bytes")
                  << "\n";
        if (is_dir) list_tree(child, indent + "  ");
    }
}

// The simulated flash (the raw partitions "/dev/mtd0".."/dev/mtd5" with
// their FIS directory) is built here, before the updater runs, and its FIS
// directory printed before and after the run. The sample model keeps no
// flash to patch yet.
void build_sample_flash() { std::cout << "  (no simulated flash on this sample model)\n"; }
void print_fis_directory() { std::cout << "  (no simulated flash on this sample model)\n"; }

int demo() {
    enter_appliance(build_tree() + "/sim/appliance");
    // The updater's waits (one second, 30 seconds) need not be waited here.
    std::ofstream(std::string(velm::sim::kHiddenDir) + "/platform/sleep") << "0\n";

    std::cout << "velm-sim demo: an ordinary update of the sample appliance\n";
    section("installed version", "/etc.defaults/VERSION");
    section("update package", "/volume1/@upgrade/VERSION");
    std::cout << "\n== flash\n";
    build_sample_flash();
    std::cout << "\n== FIS directory before\n";
    print_fis_directory();
    std::cout << "\n== data volume before\n";
    list_tree("/volume1");

    // Started without a path, the updater takes its package from
    // "/volume1/@upgrade", as the appliance's update procedure runs it.
    std::string updater = std::string(velm::sim::kBuildDir) + "/updater";
    std::cout << "\n== running: updater (package directory /volume1/@upgrade)\n";
    velm::sim::ProgramResult result = velm::sim::run_program({"updater"}, {}, updater.c_str());
    std::istringstream out(result.out + result.err);
    for (std::string line; std::getline(out, line);) std::cout << "  | " << line << "\n";

    section("final progress record", "/tmp/update.progress");
    section("message file", "/tmp/update.message");
    section("update log", "/var/log/velmupdate.log");
    std::cout << "\n== syslog\n";
    print_syslog();
    std::cout << "\n== FIS directory after\n";
    print_fis_directory();
    std::cout << "\n== data volume after\n";
    list_tree("/volume1");
    std::cout << "\n== system image copy (/.velm/patch)\n";
    list_tree("/.velm/patch");
    std::cout << "\n== updater exit status " << result.status << "\n";
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    if (command == "run") return run_command(argc, argv);
    if (command == "demo" && argc == 2) return demo();
    return usage();
}
