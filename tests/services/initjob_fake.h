// A stateful stand-in for the init system's control tool and for rc.sysv
// scripts, and service files for the service layer's tests.
//
// The tool keeps one state file per job in /run/initctl ("<goal>/<state>");
// a job without one is unknown. "status" prints "<job> <goal>/<state>" (with
// ", process N" while a process exists). A job may carry steps: states that
// the next status reads pass through, one per read, the last one kept, so a
// job can go through starting ... running or hang in spawned. "start" and
// "stop" set the goal and the first step (default running and waiting);
// "reload" needs start/running, else answers "initctl: Not running".
// Files beside the state: "<job>.start-steps" / "<job>.stop-steps" (the
// steps those commands begin), "<job>.fail" (every command but status
// fails), "<job>.reload-answer" (reload prints it and fails).
#pragma once

#include <string>
#include <vector>

#include "sandbox.h"

namespace velm::test {

// The tool's script (also used by the velm-sim service scenario).
inline std::string initctl_scenario() { return read_file(fixture("service/initctl")); }

struct FakeInit {
    FakeProgram tool = install_fake("/sbin/initctl", initctl_scenario());

    // Sets a job's state ("stop/waiting"), optionally with the states the
    // next status reads pass through.
    void set(const std::string &job, const std::string &state, const std::string &steps = "") const {
        write_file("/run/initctl/" + job, state + "\n");
        if (steps.empty()) {
            remove_path("/run/initctl/" + job + ".steps");
        } else {
            write_file("/run/initctl/" + job + ".steps", steps + "\n");
        }
    }
    void mark(const std::string &job, const std::string &what, const std::string &content = "") const {
        write_file("/run/initctl/" + job + "." + what, content);
    }
    std::string state(const std::string &job) const {
        std::string s = read_file("/run/initctl/" + job);
        return s.substr(0, s.find('\n'));
    }
    // Every command other than "status", as "<command> <job>", in order.
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        if (!exists(tool.log)) return out;
        for (const auto &call : tool.calls()) {
            if (call.size() == 3 && call[1] != "status") out.push_back(call[1] + " " + call[2]);
        }
        return out;
    }
    int status_reads(const std::string &job) const {
        int n = 0;
        if (!exists(tool.log)) return n;
        for (const auto &call : tool.calls()) n += call.size() == 3 && call[1] == "status" && call[2] == job;
        return n;
    }
};

// An rc.sysv script whose "status" passes while it was started: its runs
// are appended to /run/sysv.log as "<name> <argument>".
inline FakeProgram install_sysv(const std::string &name, bool running = false, const std::string &fail_on = "") {
    if (running) write_file("/run/sysv/" + name, "");
    std::string script = "echo \"" + name + " $1\" >> /run/sysv.log\n";
    if (!fail_on.empty()) script += "[ \"$1\" = " + fail_on + " ] && exit 1\n";
    script += "case $1 in start|restart) mkdir -p /run/sysv; : > /run/sysv/" + name + ";; stop) rm -f /run/sysv/" + name +
              ";; status) [ -f /run/sysv/" + name + " ];; esac\n";
    return install_fake("/usr/velm/etc/rc.sysv/" + name + ".sh", script);
}

inline std::vector<std::string> sysv_runs() {
    std::vector<std::string> out;
    if (!exists("/run/sysv.log")) return out;
    std::string text = read_file("/run/sysv.log");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A service file.
struct ServiceFile {
    std::string name;
    std::string auto_start = "yes";
    std::vector<std::string> upstart = {};
    std::vector<std::string> sysv = {};
    std::vector<std::string> required = {};
    std::vector<std::string> conflict = {};
    std::vector<std::string> volume = {};
    std::vector<std::string> share = {};
    std::vector<std::string> custom = {};
};

inline std::string json_array(const std::vector<std::string> &items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\"" : "\"") + items[i] + "\"";
    return out + "]";
}

inline void write_service(const ServiceFile &s) {
    std::string json = "{\"auto_start\":\"" + s.auto_start + "\",\"init_job_map\":{\"upstart\":" +
                       json_array(s.upstart.empty() ? std::vector<std::string>{s.name} : s.upstart);
    if (!s.sysv.empty()) json += ",\"sysv\":" + json_array(s.sysv);
    json += "}";
    if (!s.volume.empty() || !s.share.empty() || !s.custom.empty()) {
        json += ",\"required_resource\":{";
        std::string sep;
        if (!s.volume.empty()) json += sep + "\"volume\":" + json_array(s.volume), sep = ",";
        if (!s.share.empty()) json += sep + "\"share\":" + json_array(s.share), sep = ",";
        if (!s.custom.empty()) json += sep + "\"custom\":" + json_array(s.custom);
        json += "}";
    }
    if (!s.required.empty()) json += ",\"required_velmservice\":" + json_array(s.required);
    if (!s.conflict.empty()) json += ",\"conflict_velmservice\":" + json_array(s.conflict);
    write_file("/usr/velm/etc/velmservice.d/" + s.name + ".cfg", json + "}");
}

inline void write_global(const std::vector<std::string> &brand_new, const std::vector<std::string> &hup_replace) {
    write_file("/usr/velm/etc/velmservice.d/global.setting",
               "{\"brand-new-start-stop-job\":" + json_array(brand_new) + ",\"hup-replace-by-restart-job\":" +
                   json_array(hup_replace) + "}");
}

}  // namespace velm::test
