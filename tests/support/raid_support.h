// Helpers shared by the md RAID and partition tests: simulated arrays and
// the fake sfdisk and mdadm.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "sandbox.h"

namespace velm::test::raid {

struct Member {
    std::string name;   // kernel name, "sda5"
    std::string state;  // sysfs state text
    std::string slot;   // sysfs slot text
};

// "/dev/md<N>" as a regular file of `bytes` bytes described by `desc`, and
// its members under /sys/block/md<N>/md/.
inline void make_array(int md, const std::string &desc, const std::vector<Member> &members = {},
                       off_t bytes = 1 << 20) {
    std::string dev = "/dev/md" + std::to_string(md);
    write_file(dev, "");
    truncate(dev.c_str(), bytes);
    write_file(dev + ".desc", desc);
    std::string sys = "/sys/block/md" + std::to_string(md) + "/md";
    make_dir(sys);
    for (const auto &m : members) {
        write_file(sys + "/dev-" + m.name + "/state", m.state + "\n");
        write_file(sys + "/dev-" + m.name + "/slot", m.slot + "\n");
    }
}

// A disk "/dev/<name>" of `sectors` 512-byte sectors (sparse).
inline void make_disk(const std::string &name, off_t sectors) {
    std::string dev = "/dev/" + name;
    write_file(dev, "");
    truncate(dev.c_str(), sectors * 512);
}

inline FakeProgram install_mdadm() {
    return install_fake("/sbin/mdadm", ". '" + fixture("raid/fake_mdadm.sh") + "'");
}

inline FakeProgram install_sfdisk() {
    return install_fake("/sbin/sfdisk", ". '" + fixture("raid/fake_sfdisk.sh") + "'");
}

// What mdadm -E prints for a device.
inline void examine(const std::string &name, const std::string &text) {
    write_file("/var/lib/fake_mdadm/examine/" + name, text);
}

// Makes the fake fail every run whose arguments contain the text.
inline void fail_when(const std::string &tool, const std::string &text) {
    std::string path = "/var/lib/fake_" + tool + "/fail";
    write_file(path, (exists(path) ? read_file(path) : "") + text + "\n");
}

// The fake appliance tool that reads one key of a settings file.
inline void install_get_key_value() {
    install_fake("/bin/get_key_value",
                 "sed -n \"s/^$2=\\\"\\{0,1\\}\\([^\\\"]*\\)\\\"\\{0,1\\}$/\\1/p\" \"$1\" | head -n 1");
}

// Factory settings of a four-bay RAID model (disks sda to sdd internal).
inline void write_defaults(const std::string &extra = "", bool raid = true) {
    write_file("/etc.defaults/velminfo.conf",
               std::string("supportraid=\"") + (raid ? "yes" : "no") + "\"\ninternalportcfg=\"0xf\"\nesataportcfg=\"0x10\"\nusbportcfg=\"0xf00\"\n"
               "cacheportcfg=\"0x0\"\n" + extra);
    install_get_key_value();
}

inline std::vector<std::string> argv_of(std::initializer_list<std::string> args) { return args; }

// The arguments of every run of a fake, without the program.
inline std::vector<std::vector<std::string>> runs(const FakeProgram &fake) {
    std::vector<std::vector<std::string>> result;
    for (auto call : fake.calls()) {
        call.erase(call.begin());
        result.push_back(call);
    }
    return result;
}

}  // namespace velm::test::raid
