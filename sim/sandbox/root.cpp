// Builds the appliance-like root: tmpfs, /usr overlay, /etc seed, /dev,
// the /proc links into the namespace's own procfs, and the binds.
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "sandbox/internal.h"

namespace velm::sim::detail {
namespace {

constexpr char kPasswd[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
constexpr char kGroup[] = "root:x:0:\nnogroup:x:65534:\n";
constexpr char kShadow[] = "root:*:19000:0:99999:7:::\nnobody:*:19000:0:99999:7:::\n";
constexpr char kHosts[] = "127.0.0.1\tlocalhost\n::1\tlocalhost\n";
// Lookups use files alone, so names resolve from the entries written here and not from a network
// service.
constexpr char kNsswitch[] = "passwd: files\ngroup: files\nshadow: files\nhosts: files\n";

// Host programs that the appliance's maker replaces: hidden so that a test
// which forgot its fake fails clearly instead of touching the host.
constexpr std::array kHiddenTools = {"sbin/sfdisk", "sbin/mdadm", "sbin/dmsetup"};

// Device nodes bound from the host.
constexpr std::array kHostDevices = {"null", "zero", "full", "random", "urandom", "tty"};

// Entries of the real procfs that the C library, the shell and the
// sanitizers read; everything else under /proc is left to fixtures.
constexpr std::array kProcEntries = {"stat",     "cpuinfo",       "uptime", "loadavg", "filesystems",
                                     "version",  "sys/vm/overcommit_memory", "sys/kernel/osrelease",
                                     "sys/kernel/pid_max", "sys/kernel/ngroups_max"};
// Highest pid that gets a link under /proc; processes above it are visible only in the real procfs
// directory.
constexpr int kProcPidLinks = 4096;

// Makes a host file or directory appear at `target`. A bind needs a mount point of the same kind,
// so a directory or an empty file is created first, depending on what the source is.
void bind_mount(const std::string &host, const std::string &target, bool read_only) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) die("bind source " + host);
    if (S_ISDIR(st.st_mode)) {
        make_dirs(target);
    } else {
        make_dirs(target.substr(0, target.rfind('/')));
        write_text(target, "", 0600);
    }
    must(mount(host.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr), "bind " + host);
    // Linux ignores the read-only flag on the first bind call, so it takes a second, remounting
    // call.
    if (read_only)
        must(mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
             "read-only " + target);
}

// The target is stored as text and may not exist yet. An existing `path` is fatal.
void link(const std::string &target, const std::string &path) {
    must(symlink(target.c_str(), path.c_str()), "symlink " + path);
}

void copy_host_file(const std::string &host, const std::string &path) {
    std::ifstream in(host, std::ios::binary);
    if (!in) return;  // optional on this host
    std::ostringstream content;
    content << in.rdbuf();
    write_text(path, content.str(), 0644);
}

// Puts a writable overlay over the host's /usr: reads fall through to the host, while changes land
// in the tmpfs. The upper and work directories share one parent because overlayfs needs them on
// the same filesystem.
void build_usr(const std::string &root) {
    std::string layer = root + kHiddenDir + "/usr";
    make_dirs(layer + "/upper");
    make_dirs(layer + "/work");
    make_dirs(root + "/usr");
    std::string data = "lowerdir=/usr,upperdir=" + layer + "/upper,workdir=" + layer + "/work";
    must(mount("overlay", (root + "/usr").c_str(), "overlay", 0, data.c_str()), "overlay /usr");
    for (const char *tool : kHiddenTools) {
        std::string path = root + "/usr/" + tool;
        // Removing a file through the overlay only records a whiteout in the upper layer; the
        // host's copy stays. A tool the host lacks is fine.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) die("hide " + path);
    }
    // The top-level program and library directories, as on the host.
    for (const char *name : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        std::string host = std::string("/") + name;
        std::array<char, 256> target{};
        // readlink adds no NUL, so the returned length sets the end of the string. It fails for a
        // real directory or a missing name, which the code below then tells apart.
        ssize_t n = readlink(host.c_str(), target.data(), target.size() - 1);
        if (n > 0) {
            // The link text is kept as it is: a /bin that points to usr/bin on the host leads into
            // the overlay here.
            link(std::string(target.data(), static_cast<size_t>(n)), root + host);
            continue;
        }
        struct stat st;
        if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) bind_mount(host, root + host, true);
    }
}

// Debian's alternatives (awk, editors, ...) are links through /etc: keep
// the host's tools reachable by copying those links.
void copy_alternatives(const std::string &etc) {
    DIR *dir = opendir("/etc/alternatives");
    if (!dir) return;
    make_dirs(etc + "/alternatives");
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        std::array<char, 4096> target{};
        ssize_t n = readlink(("/etc/alternatives/" + name).c_str(), target.data(), target.size() - 1);
        // "." and ".." are not links, so readlink fails on them and they are skipped.
        if (n > 0) link(std::string(target.data(), static_cast<size_t>(n)), etc + "/alternatives/" + name);
    }
    closedir(dir);
}

void build_etc(const std::string &root) {
    std::string etc = root + "/etc";
    make_dirs(etc);
    write_text(etc + "/passwd", kPasswd);
    write_text(etc + "/group", kGroup);
    write_text(etc + "/shadow", kShadow, 0600);
    write_text(etc + "/hosts", kHosts);
    write_text(etc + "/nsswitch.conf", kNsswitch);
    copy_host_file("/etc/ld.so.cache", etc + "/ld.so.cache");
    copy_alternatives(etc);
}

void build_dev(const std::string &root) {
    std::string dev = root + "/dev";
    make_dirs(dev);
    for (const char *node : kHostDevices) bind_mount(std::string("/dev/") + node, dev + "/" + node, false);
    // These links go through /proc/self, so they resolve only once build_proc has run and the root
    // has been entered.
    link("/proc/self/fd", dev + "/fd");
    link("/proc/self/fd/0", dev + "/stdin");
    link("/proc/self/fd/1", dev + "/stdout");
    link("/proc/self/fd/2", dev + "/stderr");
    make_dirs(dev + "/shm", 01777);
}

void build_proc(const std::string &root) {
    std::string real = root + kRealProcDir;
    make_dirs(real);
    // A procfs shows the PID namespace of the process that mounts it, hence the need to run inside
    // the new one.
    must(mount("proc", real.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr), "mount procfs");
    // A plain directory, not a mount, so that fixtures can place their own files beside the links.
    std::string proc = root + "/proc";
    // symlink creates no parents, so the directories for the nested entries must exist first.
    make_dirs(proc + "/sys/vm");
    make_dirs(proc + "/sys/kernel");
    // An absolute path that is right only after the chroot; until then it would be looked up from
    // the host's root.
    std::string target = kRealProcDir;
    link(target + "/self", proc + "/self");
    link(target + "/thread-self", proc + "/thread-self");
    link("self/mounts", proc + "/mounts");
    for (const char *entry : kProcEntries) link(target + "/" + entry, proc + "/" + entry);
    // A link dangles until its process exists, then works by itself: /proc/7 leads to
    // /.sandbox/proc/7.
    for (int pid = 1; pid <= kProcPidLinks; ++pid) {
        std::string name = "/" + std::to_string(pid);
        link(target + name, proc + name);
    }
}

}  // namespace

void build_root(const Options &options) {
    // Nothing mounted from here on may reach the host's namespace.
    must(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "private mounts");
    const std::string &root = options.mountpoint;
    make_dirs(root, 0700);
    // Must precede everything below, so that the tree is built in the tmpfs and not in the host
    // directory underneath.
    must(mount("velm-sandbox", root.c_str(), "tmpfs", 0, "mode=0755"), "tmpfs root");

    // Made in its own call because make_dirs gives its mode to every directory it creates; a
    // single call with 0700 would close the hidden directory too.
    make_dirs(root + kHiddenDir);
    make_dirs(root + kHiddenDir + "/platform", 0700);
    build_usr(root);
    build_etc(root);
    build_dev(root);
    build_proc(root);
    make_dirs(root + "/sys");
    make_dirs(root + "/etc.defaults");
    make_dirs(root + "/tmp", 01777);
    make_dirs(root + "/run");
    make_dirs(root + "/var/log");
    // Relative, so it means /run both before and after the chroot. It needs /var, created with
    // /var/log just above.
    link("../run", root + "/var/run");
    make_dirs(root + "/volume1");
    make_dirs(root + "/root", 0700);
    // Binds come after the standard tree, so they can cover parts of it, and are mounted in the
    // order given.
    for (const Bind &bind : options.binds) bind_mount(bind.host, root + bind.inside, bind.read_only);

    must(chroot(root.c_str()), "chroot");
    // chroot leaves the working directory where it was, so relative paths would still reach the
    // host's tree without this.
    must(chdir("/"), "chdir /");
}

}  // namespace velm::sim::detail
