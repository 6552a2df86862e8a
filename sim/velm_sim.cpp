// velm-sim: runs commands on a simulated appliance.
//
//   velm-sim run <appliance-template-dir> -- <command...>
//   velm-sim demo [--log <file>]
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "demo_report.h"
#include "old_appliance/old_appliance.h"
#include "sandbox/flash_builder.h"
#include "sandbox/sandbox.h"
#include "velm/core/file.h"

namespace {

constexpr char kTemplateDir[] = "/.sandbox/template";
// The updater built for the simulated devices (the shipping one has none).
constexpr char kDemoUpdater[] = "/sim/updater-demo";

constexpr char kUsage[] =
    "usage: velm-sim run <appliance-template-dir> -- <command...>\n"
    "       velm-sim demo [--log <file>]\n"
    "\n"
    "  run   lays the template folder over a fresh simulated appliance, runs the\n"
    "        command there (its output as it comes), then prints the syslog lines\n"
    "        and its exit status, which is also velm-sim's (for the updater, with\n"
    "        what the result code means)\n"
    "  demo  updates the sample appliance and gives an account of the update;\n"
    "        with --log, the whole account goes to the file and only the\n"
    "        summary and the verdict are printed\n"
    "Both need root.\n";

// One line naming the mistake, then the usage; status 2.
int misuse(const std::string &what) {
    std::cerr << "velm-sim: " << what << "\n" << kUsage;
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
    struct stat st;
    const char *why = stat(template_dir.c_str(), &st) != 0 ? std::strerror(errno)
                      : !S_ISDIR(st.st_mode)               ? "not a folder"
                                                           : nullptr;
    if (why) {
        std::cerr << "velm-sim: template " << template_dir << ": " << why << "\n";
        std::exit(2);
    }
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

// A scenario's last line of its own, "== scenario passed" or "== scenario
// FAILED (...)", is its verdict: velm-sim holds it back and prints it after
// the syslog and the exit status, so that it stays the last line.
bool is_verdict(const char *line) { return std::strncmp(line, "== scenario ", 12) == 0; }

// Runs a command in the sandbox so that what it writes shows as it comes,
// in order: on velm-sim's own standard output and error, or with `prefix`
// both its streams through one pipe, each line printed after the prefix.
// With `verdict`, a verdict line (is_verdict) that nothing follows is kept
// there instead of printed. `exec_path`, when given, is run with argv
// unchanged; else argv[0] is looked up on PATH. Its status (128 + signal when
// killed, 127 when it could not be started).
int run_child(char *const argv[], const char *exec_path = nullptr, const char *prefix = nullptr,
              std::string *verdict = nullptr) {
    std::cout.flush();
    std::cerr.flush();
    int pipe_fds[2] = {-1, -1};
    if (prefix && pipe2(pipe_fds, O_CLOEXEC) != 0) return 125;
    pid_t pid = fork();
    if (pid == 0) {
        // A command that cannot start is velm-sim's own error: on its stderr.
        int own_err = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (prefix) {
            dup2(pipe_fds[1], 1);
            dup2(pipe_fds[1], 2);
        }
        if (exec_path) execv(exec_path, argv);
        else execvp(argv[0], argv);
        dprintf(own_err >= 0 ? own_err : 2, "velm-sim: cannot run %s: %s\n", exec_path ? exec_path : argv[0],
                std::strerror(errno));
        _exit(127);
    }
    if (prefix) {
        close(pipe_fds[1]);
        FILE *out = fdopen(pipe_fds[0], "r");
        char line[4096];
        while (out && std::fgets(line, sizeof line, out)) {
            if (verdict && !verdict->empty()) std::cout << prefix << *verdict;
            if (verdict) verdict->clear();
            std::string text = std::string(line) + (std::strchr(line, '\n') ? "" : "\n");
            if (verdict && is_verdict(line)) *verdict = text;
            else std::cout << prefix << text;
            std::cout.flush();
        }
        if (out) std::fclose(out);
        else close(pipe_fds[0]);
    }
    int status = 0;
    if (pid < 0) {
        std::perror("velm-sim: fork");
        return 125;
    }
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 125;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

int run_command(int argc, char **argv) {
    if (argc < 3) return misuse("run needs a template folder, then -- and a command");
    if (argc < 4 || std::string(argv[3]) != "--")
        return misuse(argc < 4 ? "run: missing -- and a command after the template folder"
                               : "run: expected -- after the template folder, found '" + std::string(argv[3]) + "'");
    if (argc < 5) return misuse("run: no command after --");
    enter_appliance(argv[2]);
    // Both of the command's streams come through one pipe so that its
    // verdict line can be held back.
    std::string verdict;
    int status = run_child(argv + 4, nullptr, "", &verdict);
    std::cout << "== syslog\n";
    print_syslog();
    std::cout << "== exit status " << status;
    // The updater's result codes say what went wrong: name it.
    const std::string command = argv[4];
    const std::string program = command.substr(command.rfind('/') + 1);
    if (program == "updater" || program == "updater-demo")
        std::cout << " (" << velm::sim::demo::result_meaning(status) << ")";
    std::cout << "\n" << verdict;
    return status;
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

// The simulated flash: the raw partitions "/dev/mtd0".."/dev/mtd5" with
// their FIS directory, built before the updater runs.
void build_sample_flash() {
    velm::sim::FlashLayout layout = velm::sim::sample_flash();
    velm::sim::build_flash(layout);
    for (size_t i = 0; i < layout.partitions.size(); ++i)
        std::cout << "  /dev/mtd" << i << "  " << layout.partitions[i].name << "\n";
}

// The package's new images: the zImage needs two more erase blocks than its
// partition, so the updater re-plans the flash and resizes zImage and rd.gz;
// and the root-file-system archive that the updater places on the volume.
void put_sample_images() {
    velm::sim::run_program({"/bin/sh", "-c", "printf 'the new root file system\\n' | /usr/bin/xz > /volume1/@upgrade/hda1.tgz"});
    // The package carries the updater itself, which is kept for migration too.
    velm::sim::run_program({"/bin/cp", std::string(velm::sim::kBuildDir) + kDemoUpdater, "/volume1/@upgrade/updater"});
    constexpr size_t kBlock = 0x10000;
    std::ofstream("/volume1/@upgrade/zImage", std::ios::binary)
        << velm::sim::image_bytes("new zImage", 34 * kBlock - 100);
    std::ofstream("/volume1/@upgrade/rd.bin", std::ios::binary)
        << velm::sim::image_bytes("new rd.gz", 85 * kBlock + 7);
}

// The progress file is rewritten in place, so its history is lost. To show
// every record in order the demo puts a FIFO at its path: the updater's
// in-place writes then queue up in the pipe (a run writes far less than the
// pipe holds) and are read back after the run.
int observe_progress() {
    constexpr char kProgress[] = "/tmp/update.progress";
    if (mkfifo(kProgress, 0644) != 0) return -1;
    return open(kProgress, O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

std::vector<velm::sim::demo::ProgressRecord> print_progress(int fifo) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; fifo >= 0 && (n = read(fifo, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    std::cout << "\n== progress records in order (/tmp/update.progress)\n";
    // Records are "%c:%d:" and six blanks, one after another.
    std::vector<velm::sim::demo::ProgressRecord> records = velm::sim::demo::parse_progress(text);
    velm::sim::demo::print_progress(records);
    return records;
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *entry = readdir(d))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t installed_build() {
    char build[64] = "";
    VLIBCFileGetKeyValue("/etc.defaults/VERSION", "buildnumber", build, sizeof build, 0);
    return static_cast<uint32_t>(std::strtoul(build, nullptr, 10));
}

void print_fis_directory() {
    for (const velm::sim::FisRecord &entry : velm::sim::read_fis_directory()) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-16s base 0x%08X  size 0x%08X  data 0x%08X\n", entry.name.c_str(),
                      entry.flash_base, entry.size, entry.data_length);
        std::cout << line;
    }
}

int demo(const char *log_path) {
    const auto started = std::chrono::steady_clock::now();
    // The account (sections, the updater's output, the syslog) goes to the
    // log when one is named; the console keeps the summary and the verdict.
    int console = -1;
    if (log_path) {
        int log = open(log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log < 0) {
            std::cerr << "velm-sim: " << log_path << ": " << std::strerror(errno) << "\n";
            return 2;
        }
        std::cout << "velm-sim demo: an ordinary update of the sample appliance (the whole account goes to "
                  << log_path << ")\n";
        std::cout.flush();
        console = dup(1);
        dup2(log, 1);
        close(log);
    }
    enter_appliance(build_tree() + "/sim/appliance");
    // The configuration is the old appliance's, which touches every migration row.
    velm::sim::old_appliance::lay();
    // The updater's waits (the one-second poll of the archive's extraction)
    // run ten times faster here.
    std::ofstream(std::string(velm::sim::kHiddenDir) + "/platform/sleep") << "10\n";

    std::cout << "velm-sim demo: an ordinary update of the sample appliance\n";
    put_sample_images();
    // The system partition (a RAID model's md0, 512 MiB) and the mounted data
    // volume, as the package checks look for them.
    if (truncate("/dev/md0", 0) != 0) std::ofstream("/dev/md0");
    if (truncate("/dev/md0", 512L << 20) != 0) std::perror("/dev/md0");
    // "/proc/mounts" is a link into the namespace's procfs: replace it with
    // the table, or the write would go nowhere.
    unlink("/proc/mounts");
    std::ofstream("/proc/mounts") << velm::sim::old_appliance::kMounts;
    section("installed version", "/etc.defaults/VERSION");
    section("update package", "/volume1/@upgrade/VERSION");
    std::cout << "\n== flash\n";
    build_sample_flash();
    velm::sim::demo::Observed observed;
    observed.erase_size = velm::sim::sample_flash().erase_size;
    observed.fis_before = velm::sim::read_fis_directory();
    observed.installed_build = installed_build();
    std::cout << "\n== FIS directory before\n";
    print_fis_directory();
    std::cout << "\n== data volume before\n";
    list_tree("/volume1");
    const std::vector<std::string> volume_before = entries("/volume1");

    // Started without a path, the updater takes its package from
    // "/volume1/@upgrade", as the appliance's update procedure runs it.
    std::string updater = std::string(velm::sim::kBuildDir) + kDemoUpdater;
    std::cout << "\n== running: updater (package directory /volume1/@upgrade)\n";
    int progress = observe_progress();
    char name[] = "updater";
    char *const argv[] = {name, nullptr};
    observed.status = run_child(argv, updater.c_str(), "  | ");

    observed.progress = print_progress(progress);
    section("message file", "/tmp/update.message");
    section("update log", "/var/log/velmupdate.log");
    std::cout << "\n== syslog (priorities as the updater gives them: most of its lines are \"err\" whatever\n"
                 "   they report; the summary below tells what went wrong)\n";
    print_syslog();
    observed.fis_after = velm::sim::read_fis_directory();
    std::cout << "\n== data volume after\n";
    list_tree("/volume1");
    std::cout << "\n== system image copy (/.velm/patch on the system partition, mounted on /tmpRoot)\n";
    list_tree("/tmpRoot/.velm/patch");
    // What the migration steps made of the sample's old configuration.
    for (const char *path : {"/etc/crontab", "/etc/profile", "/etc/php/conf.d/user-settings.ini",
                             "/etc/php/conf.d/extensions.ini", "/etc/httpd/sites-enabled/VELM.KWX.web.alt_port.conf",
                             "/etc/httpd/sites-enabled-user/blog.conf", "/usr/velm/etc/velmbackup.conf"})
        section("configuration after the migration", path);

    for (const std::string &path : entries("/volume1"))
        if (!std::binary_search(volume_before.begin(), volume_before.end(), path)) observed.placed.push_back(path);
    for (const std::string &path : entries("/tmpRoot/.velm/patch"))
        observed.placed.push_back(path + " (kept for migration)");
    observed.syslog = velm::sim::syslog_records();
    observed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (console >= 0) {
        std::cout.flush();
        std::fflush(stdout);
        dup2(console, 1);
        close(console);
    }
    velm::sim::demo::print_summary(observed);
    if (log_path) std::cout << "\n== the whole account (sections, the updater's output, syslog): " << log_path << "\n";
    std::cout << "== updater exit status " << observed.status << " ("
              << velm::sim::demo::result_meaning(observed.status) << ")\n";
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return misuse("no subcommand given");
    std::string command = argv[1];
    if (command == "-h" || command == "--help") {
        if (argc != 2) return misuse(command + " takes no arguments");
        std::cout << kUsage;
        return 0;
    }
    if (command == "run") return run_command(argc, argv);
    if (command == "demo") {
        if (argc == 2) return demo(nullptr);
        if (argc == 4 && std::string(argv[2]) == "--log") return demo(argv[3]);
        return misuse("demo takes no arguments but --log <file>");
    }
    return misuse("unknown subcommand '" + command + "'");
}
