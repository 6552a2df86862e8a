// The port-conflict test: requested ports against router rules, firewall
// services, built-in port settings and the sockets in use.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/diag.h"
#include "internal.h"
#include "velm/core/file.h"
#include "velm/services/firewall.h"

// Decides whether requested ports clash with ports already taken and collects the clashes in a
// list for the caller. VELMServiceIsPortConflict parses its texts once, then runs the checks its
// source mask selects in a fixed order: router rules, firewall services, built-in settings,
// sockets. The checks share that list and the skip names, whose own ports are not held against the
// request, and a -1 from one of them ends the whole test. The built-in check swaps the list for a
// merged one, so its place in the order matters.
VELM_SOURCE_NAME("port_conflict");

using namespace velm::service;

namespace {

constexpr char kSeparators[] = ", \t";
constexpr int kMaxVhostDefault = 30;

bool contains(const std::vector<std::string> &list, const std::string &name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Puts one shared range at the head of the list, so the newest conflict comes first. The node is
// marked for both protocols whichever one clashed. On failure the list is unchanged.
bool push_conflict(VELM_SERVICE_CONF_PORT **list, int from, int to) {
    auto *node = static_cast<VELM_SERVICE_CONF_PORT *>(std::calloc(1, sizeof(VELM_SERVICE_CONF_PORT)));
    if (!node) return false;
    node->direction = VELM_SERVICE_PORT_SRC;
    node->protocol = VELM_SERVICE_PROTO_BOTH;
    node->kind = from != to ? VELM_SERVICE_PORT_RANGE : VELM_SERVICE_PORT_SINGLE;
    node->from = from;
    node->to = to;
    node->pNext = *list;
    *list = node;
    return true;
}

// Compares a port list written with '-' ranges against the requested items;
// 1 when some port is shared (added to the list), 0 when none, -1 when the
// text is malformed.
int compare_text(const std::string &text, const std::vector<PortItem> &requested, VELM_SERVICE_CONF_PORT **list) {
    int found = 0;
    for (const std::string &item : split(text, ",")) {
        auto other = parse_port_item(item, '-');
        if (!other) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        for (const PortItem &want : requested) {
            // The overlap runs from the larger start to the smaller end: 5005-5020 wanted against
            // 5000-5010 gives 5005-5010, while 80 against 443 gives 443 to 80, which is no
            // overlap.
            int from = std::max(want.first, other->first), to = std::min(want.last, other->last);
            if (from > to) continue;
            if (!push_conflict(list, from, to)) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
            found = 1;
        }
    }
    return found;
}

// A missing rule file means there is nothing to clash with. A file that exists must be sound: an
// empty section, or a rule not skipped that lacks a key or has malformed ports, fails the check
// even if clashes were found before it.
int check_router(const std::vector<std::string> &skip, const std::vector<PortItem> &requested,
                 VELM_SERVICE_CONF_PORT **list) {
    struct stat st;
    if (stat(kRouterRuleFile, &st) != 0) return 0;
    auto names = section_names(kRouterRuleFile);
    if (!names) return -1;
    int found = 0;
    for (const std::string &name : *names) {
        auto pairs = section_pairs(kRouterRuleFile, name.c_str());
        if (!pairs || pairs->empty()) {
            VELM_LOG(LOG_ERR, "Section not found or failed to get section(%s) from %s", name.c_str(), kRouterRuleFile);
            return -1;
        }
        if (auto id = pairs->find("service_id"); id != pairs->end() && contains(skip, id->second)) continue;
        // Tested ahead of use, because operator[] below would quietly insert an empty value for an
        // absent key.
        for (const char *key : {"protocol name", "s_port", "r_port"}) {
            if (!pairs->count(key)) return VLIBC_FAIL(VELMERR_NOT_FOUND);
        }
        for (const char *key : {"s_port", "r_port"}) {
            int r = compare_text((*pairs)[key], requested, list);
            if (r < 0) return -1;
            found |= r;
        }
    }
    return found;
}

// Compares the destination ports of services that are not skipped and share a protocol bit with
// the request. With no known protocol in the request the mask is 0 and no service matches.
int check_firewall(const std::vector<std::string> &skip, int protocols, const std::vector<PortItem> &requested,
                   VELM_SERVICE_CONF_PORT **list) {
    VELM_FW_SERVICE *raw = nullptr;
    if (VELMFirewallServiceEnum(&raw) < 0) {
        VELM_LOG(LOG_ERR, "Failed to enumerate services" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    velm::FwServiceListOwner services(raw);
    int found = 0;
    for (VELM_FW_SERVICE *s = services.get(); s; s = s->pNext) {
        if (contains(skip, s->szName) || !(s->dstProtocol & protocols) || !s->pDstPorts) continue;
        for (int i = 0; i < s->pDstPorts->nItem; ++i) {
            int r = compare_text(VLIBCSzListGet(s->pDstPorts, i), requested, list);
            if (r < 0) return -1;
            found |= r;
        }
    }
    return found;
}

// Gathers the settings' ports in builtin, the request in wanted and their intersection in common,
// which then absorbs the caller's list too. The caller's list stays untouched until the join has
// succeeded, so a failure loses none of it.
int check_builtin(const std::vector<std::string> &skip, const std::string &ports, VELM_SERVICE_CONF_PORT **list) {
    PortRangeOwner builtin(VLIBPortRangeCreate()), wanted(VLIBPortRangeCreate()), common(VLIBPortRangeCreate());
    if (!builtin || !wanted || !common) {
        VELM_LOG(LOG_ERR, "Failed to VLIBPortRangeCreate()");
        return -1;
    }
    struct Setting {
        const char *name;
        const char *skipped_by[2];
    };
    const Setting settings[] = {
        {"ftpport", {"ftp", nullptr}},          {"ftplowport", {"ftp", nullptr}},
        {"httpport", {"http_extra", "http"}},   {"admin_port", {"qmv", nullptr}},
        {"secure_admin_port", {"qmv_https", nullptr}}, {"WebDavPort", {"webdav_http", nullptr}},
        {"secure_WebDavPort", {"webdavs_https", nullptr}}, {"syslogport", {"syslog_server", nullptr}},
    };
    for (const Setting &s : settings) {
        bool skipped = false;
        // A row with one skipping name has null in its second place, and building a std::string
        // from null is undefined.
        for (const char *by : s.skipped_by) skipped |= by && contains(skip, by);
        if (skipped) continue;
        if (GetServicePort(s.name, builtin.get()) != 0) {
            VELM_LOG(LOG_ERR, "Failed to GetServicePort(), service = [%s]", s.name);
            VELM_LOG(LOG_ERR, "Failed to GetAllNonSkipServicePort()");
            return -1;
        }
    }
    if (VLIBPortRangeImport(wanted.get(), ports.c_str()) != 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBPortRangeImport().");
        return -1;
    }
    if (VLIBPortRangeOverlap(builtin.get(), wanted.get(), common.get()) != 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBPortRangeOverlap()");
        return -1;
    }
    // The caller's conflicts so far join the intersection in one sorted set.
    VLIB_PORT_RANGE previous{0, *list};
    if (VLIBPortRangeJoin(common.get(), &previous) != 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBPortRangeJoin()");
        return -1;
    }
    // The join copied the ranges into new nodes, so the old list can go. Pointers into it must not
    // be kept across this check.
    VELMServiceConfPortFree(*list);
    *list = common->pList;
    // Detaches the nodes that now belong to the caller; otherwise releasing common would free them
    // as well.
    common->pList = nullptr;
    return *list != nullptr;
}

// Falls back to the default when the lookup gives 0 or an error. A value that is not a number
// becomes 0 through atoi, which check_sockets then refuses.
int max_vhost() {
    char buf[16] = "";
    int r = VLIBCFileGetKeyValue(kSettingsFile, "maxvhost", buf, sizeof(buf), 0);
    return r > 0 ? std::atoi(buf) : kMaxVhostDefault;
}

// For each requested item and protocol, takes the ports in use and strikes out those of the
// skipped services; what remains is a conflict. With 8000:8010 requested, 8001 and 8005 in use and
// a skipped firewall service on 8000-8003, only 8005 is left.
int check_sockets(const std::vector<std::string> &skip, const std::vector<std::string> &protocol_words,
                  const std::vector<PortItem> &requested, VELM_SERVICE_CONF_PORT **list) {
    VELM_FW_SERVICE *raw = nullptr;
    if (VELMFirewallServiceEnum(&raw) < 0) {
        VLIBC_ERR_SET(VELMERR_SERVICE_FW_LIST);
        VELM_LOG(LOG_ERR, "Failed to enumerate services" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    velm::FwServiceListOwner services(raw);
    int found = 0;
    for (const PortItem &item : requested) {
        if (item.first == 0 && item.last == 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
        for (int protocol : {VELM_SERVICE_PROTO_TCP, VELM_SERVICE_PROTO_UDP}) {
            if (!contains(protocol_words, protocol == VELM_SERVICE_PROTO_TCP ? "tcp" : "udp")) continue;
            // One slot for each port of the item, 11 for 8000:8010. The reader stores a port once,
            // so the table cannot run out of room.
            std::vector<int> used(static_cast<size_t>(item.last - item.first + 1));
            int count = static_cast<int>(used.size());
            // count goes in as the capacity and comes back as the number found. The resize then
            // drops the unfilled slots, whose zeros would otherwise be reported as port 0.
            if (VELMNetGetPortUsedInRange(used.data(), &count, item.first, item.last, protocol) != 0) count = 0;
            used.resize(static_cast<size_t>(count));
            for (const std::string &skipped : skip) {
                // This number sizes the listen buffer below, so a value outside 1 to 100 is
                // refused before anything is allocated.
                const int capacity = max_vhost();
                if (capacity < 1 || capacity > 100) {
                    VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
                    VELM_LOG(LOG_ERR, "wrong max vhost num: %d", capacity);
                    return -1;
                }
                struct VhostFile {
                    const char *path;
                    bool owned;
                };
                // A file is owned when the skipped name stands for the service behind it. Ports of
                // an owned file are struck out; those of the other file still clash when they fall
                // inside the item.
                const VhostFile files[] = {
                    {VELM_VHOST_CONF_FILE, skipped == "http" || skipped == "http_extra"},
                    {VELM_VHOST_SSL_CONF_FILE, skipped == "https"},
                };
                for (const VhostFile &file : files) {
                    std::vector<int> listen(static_cast<size_t>(capacity));
                    int n = VELMVHostPortGet(file.path, listen.data(), capacity);
                    if (n < 0) {
                        VLIBC_ERR_SET(VELMERR_EXEC);
                        VELM_LOG(LOG_ERR, "VELMVHostPortGet() failed!! file[%s]", file.path);
                        return -1;
                    }
                    for (int i = 0; i < n; ++i) {
                        if (file.owned) {
                            used.erase(std::remove(used.begin(), used.end(), listen[i]), used.end());
                        } else if (listen[i] >= item.first && listen[i] <= item.last) {
                            if (!push_conflict(list, listen[i], listen[i])) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
                            found = 1;
                        }
                    }
                }
                // Firewall ports are struck out only for a protocol the service uses: a skipped
                // TCP service does not excuse a busy UDP port.
                VELM_FW_SERVICE *s = VELMFirewallServiceFind(services.get(), skipped.c_str());
                if (!s || !(s->dstProtocol & protocol) || !s->pDstPorts) continue;
                for (int i = 0; i < s->pDstPorts->nItem; ++i) {
                    auto own = parse_port_item(VLIBCSzListGet(s->pDstPorts, i), '-');
                    if (!own) continue;
                    used.erase(std::remove_if(used.begin(), used.end(),
                                              [&own](int p) { return p >= own->first && p <= own->last; }),
                               used.end());
                }
            }
            for (int port : used) {
                if (!push_conflict(list, port, port)) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
                found = 1;
            }
        }
    }
    return found;
}

}  // namespace

// Adds the port held by one setting to pSet. Either FTP name reads both limits and adds the range
// between them. When a lookup gives 0, nothing is added and the result is still 0, so callers
// cannot tell that case from a port added.
extern "C" int GetServicePort(const char *szSetting, VLIB_PORT_RANGE *pSet) {
    if (!szSetting || !pSet) {
        VELM_LOG(LOG_ERR, "Bad parameters.");
        return -1;
    }
    const bool passive = std::strcmp(szSetting, "ftplowport") == 0 || std::strcmp(szSetting, "ftphighport") == 0;
    auto read = [](const char *key, std::string *value) {
        char buf[64] = "";
        int r = VLIBCFileGetKeyValue(kSettingsFile, key, buf, sizeof(buf), 0);
        if (r < 0) {
            VELM_LOG(LOG_ERR, "Failed to get [%s] info from [%s].", key, kSettingsFile);
            return -1;
        }
        *value = buf;
        return r;
    };
    std::string first, last;
    int r = read(passive ? "ftplowport" : szSetting, &first);
    if (r <= 0) return r;
    if (passive) {
        r = read("ftphighport", &last);
        if (r <= 0) return r;
    } else {
        last = first;
    }
    // Only digits up to 65535 pass, so the atoi calls below cannot overflow.
    if (!VELMServiceConfIsPortValid(first.c_str()) || !VELMServiceConfIsPortValid(last.c_str())) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    VELM_SERVICE_CONF_PORT port{};
    port.from = std::atoi(first.c_str());
    port.to = std::atoi(last.c_str());
    // Limits stored the wrong way round are put in order, since the set expects from <= to: 5010
    // and 5000 become 5000-5010.
    if (port.from > port.to) std::swap(port.from, port.to);
    // Stays a range even for one port, because VLIBPortRangeAdd ignores the end of a single. The
    // set works out the stored node's kind itself.
    port.kind = VELM_SERVICE_PORT_RANGE;
    if (VLIBPortRangeAdd(pSet, &port) != 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBPortRangeAdd().");
        return -1;
    }
    return 0;
}

// Returns 1 on conflict, 0 on none and -1 on failure. ppConflicts must point to null or to a valid
// list, since nodes are put in front of it and the built-in check frees and replaces it. After a
// failure it can hold the conflicts found so far, still the caller's to free. The reserved port
// gives 1 without adding a node, so 1 does not promise a non-empty list.
extern "C" int VELMServiceIsPortConflict(const char *szSkip, const char *szPorts, const char *szProtocols, int sources,
                                         VELM_SERVICE_CONF_PORT **ppConflicts) {
    if (!szSkip || !szPorts || !szProtocols || !ppConflicts || sources < 1 || sources > 31) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "Invalid Argument!!");
        return -1;
    }
    const std::vector<std::string> skip = split(szSkip, kSeparators);
    const std::vector<std::string> items = split(szPorts, kSeparators);
    const std::vector<std::string> protocol_words = split(lower(szProtocols), kSeparators);
    int protocols = 0;
    for (const std::string &w : protocol_words) {
        protocols |= w == "tcp" ? VELM_SERVICE_PROTO_TCP : w == "udp" ? VELM_SERVICE_PROTO_UDP : 0;
    }
    // Every requested number must be a port: anything else would size the
    // socket check's table from garbage.
    std::vector<PortItem> requested;
    bool conflict = false;
    for (const std::string &item : items) {
        auto parsed = parse_port_item(item, ':');
        if (!parsed) {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            VELM_LOG(LOG_ERR, "illegal ports number, port=%s, velmerr=" VELM_ERR_FMT, item.c_str(), VELM_ERR_ARGS);
            return -1;
        }
        requested.push_back(*parsed);
        // A port the appliance reserves for itself, whatever the sources say.
        conflict |= item == "412";
    }
    // Rebuilt from the parsed items in the form VLIBPortRangeImport reads: 80 and 5000:5010 become
    // "80:80,5000:5010".
    std::string import;
    for (const PortItem &item : requested) {
        import += (import.empty() ? "" : ",") + std::to_string(item.first) + ":" + std::to_string(item.last);
    }

    if (sources & VELM_PORT_CHECK_ROUTER) {
        int r = check_router(skip, requested, ppConflicts);
        if (r < 0) return -1;
        conflict |= r > 0;
    }
    if (sources & VELM_PORT_CHECK_FIREWALL) {
        int r = check_firewall(skip, protocols, requested, ppConflicts);
        if (r < 0) return -1;
        conflict |= r > 0;
    }
    if (sources & VELM_PORT_CHECK_BUILTIN) {
        int r = check_builtin(skip, import, ppConflicts);
        if (r < 0) return -1;
        conflict |= r > 0;
    }
    if (sources & VELM_PORT_CHECK_SOCKET) {
        int r = check_sockets(skip, protocol_words, requested, ppConflicts);
        if (r < 0) return -1;
        conflict |= r > 0;
    }
    return conflict ? 1 : 0;
}
