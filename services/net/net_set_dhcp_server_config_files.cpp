/*
 * Writes the files that describe a DHCP server for one interface and tag: an .info file with the
 * enable flag and a .conf file in dnsmasq syntax. The request's fields are first copied into
 * strings and checked together, then the directory is made if needed, then the files are written.
 * The .conf file is written only when enabling. Success is 1 and failure 0.
 */
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/name_check.h"
#include "common/rewrite.h"
#include "services/net/internal.h"
#include "velm/core/file.h"
#include "velm/core/proc.h"

VELM_SOURCE_NAME("net_set_dhcp_server_config_files");

using namespace velm::net;

namespace {

constexpr char kDir[] = "/etc/dhcpd";
constexpr char kBase[] = "/etc/dhcpd/dhcpd";

// A field copied up to its terminator or its size.
template <size_t N>
std::string field(const char (&text)[N]) {
    return std::string(text, strnlen(text, N));
}

// Values are pasted into line-based files, where a line break would end the directive and begin
// another.
bool has_line_break(const std::string &text) { return text.find_first_of("\r\n") != std::string::npos; }

// The DHCP server reads these files: each is replaced whole (a new file
// beside it, synced, renamed over it), so a full file system leaves the old
// file rather than a cut one. False on any failure.
bool write_whole(const std::string &path, const std::string &text) {
    velm::Rewrite::Options options;
    options.fresh = true;
    options.mode = 0644;
    options.source = kVelmSourceName;
    return velm::Rewrite::replace(path.c_str(), text, velm::Rewrite::Missing::DefaultOwner, options) == 0;
}

std::string format(const char *fmt, auto... args) {
    char buf[5120];
    // snprintf returns the length the whole text needs, which can exceed the buffer. For 6000
    // characters n is 6000 but 5119 are stored, and the min keeps the string to those. A negative
    // result gives an empty string.
    int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return n < 0 ? std::string() : std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

extern "C" int VELMNetSetDhcpServerConfigFiles(const VELM_NET_DHCP_SERVER *pConf, int bEnable) {
    if (!pConf) {
        VELM_LOG(LOG_ERR, "Bad parameters.");
        return 0;
    }
    const std::string ifname = field(pConf->szIfname), tag = field(pConf->szTag);
    const std::string start = field(pConf->szRangeStart), end = field(pConf->szRangeEnd);
    const std::string mask = field(pConf->szMask), router = field(pConf->szRouter);
    const std::string search = field(pConf->szDomainSearch);
    const std::string dns1 = field(pConf->szDns1), dns2 = field(pConf->szDns2);
    // The interface name and the tag become part of the file names.
    bool bad = !velm::safe_name(ifname) || !velm::safe_name(tag);
    for (const std::string *text : {&ifname, &tag, &start, &end, &mask, &router, &search, &dns1, &dns2})
        bad = bad || has_line_break(*text);
    if (bad) {
        VELM_LOG(LOG_ERR, "Bad parameters.");
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }

    // The -p option also lets mkdir succeed when another process creates the directory after the
    // check.
    if (VLIBCFileCheckDir(kDir) != 1 && VLIBCExecWait("/bin/mkdir", "-p", kDir, nullptr) != 0) {
        VELM_LOG(LOG_ERR, "Failed to mkdir [%s]", kDir);
        return 0;
    }

    // Interface eth0 with tag lan gives the stem "/etc/dhcpd/dhcpd-eth0-lan", so each pair of
    // interface and tag has its own files.
    const std::string stem = std::string(kBase) + "-" + ifname + "-" + tag;
    const std::string info_path = stem + ".info", conf_path = stem + ".conf";
    if (!write_whole(info_path, format("%s=\"%s\"\n", "enable", bEnable ? "yes" : "no"))) {
        VELM_LOG(LOG_ERR, "Failed to open file [%s].", info_path.c_str());
        return 0;
    }
    // Disabling ends here: the flag now says "no", and an existing .conf file stays as it was.
    if (!bEnable) return 1;

    std::string conf = format("%s=%s\n", "interface", ifname.c_str());
    // Tag lan, range A to B, mask M and lease time 3600 give "dhcp-range=set:lan,A,B,M,3600". The
    // set: part marks clients served from this range, and tag: in the options below limits those
    // options to them.
    conf += format("dhcp-range=set:%s,%s,%s,%s,%d\n", tag.c_str(), start.c_str(), end.c_str(), mask.c_str(),
                   pConf->leaseTime);
    conf += format("dhcp-option=tag:%s,%s,%s\n", tag.c_str(), "option:router", router.c_str());
    if (!search.empty())
        conf += format("dhcp-option=tag:%s,%s,%s\n", tag.c_str(), "option:domain-search", search.c_str());
    // The one-server form avoids a trailing comma with nothing behind it.
    if (!dns2.empty())
        conf += format("dhcp-option=tag:%s,%s,%s,%s\n", tag.c_str(), "option:dns-server", dns1.c_str(),
                       dns2.c_str());
    else
        conf += format("dhcp-option=tag:%s,%s,%s\n", tag.c_str(), "option:dns-server", dns1.c_str());
    if (!write_whole(conf_path, conf)) {
        VELM_LOG(LOG_ERR, "Failed to open file [%s].", conf_path.c_str());
        VELM_LOG(LOG_ERR, "Failed to set config file of dhcp server [%s].", ifname.c_str());
        return 0;
    }
    return 1;
}
