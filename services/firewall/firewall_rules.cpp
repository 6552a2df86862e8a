// Adapter rule files "/etc/firewall/<adapter>.conf", the service-in-use
// check and the reload through the firewall start script.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/chain.h"
#include "common/diag.h"
#include "common/owners.h"
#include "common/run.h"
#include "velm/core/file.h"
#include "velm/services/firewall.h"

VELM_SOURCE_NAME("firewall_rules");

namespace {

// Longest rule file path accepted, counted without the terminating null.
constexpr size_t kPathMax = 255;
// Size of the port text buffer in a rule made by `VELMFirewallBufRuleInit`. Rules read from a file
// get a buffer of just the length of their text, so nothing may be written into those on the
// strength of this size.
constexpr int kRulePortsSize = 1024;
constexpr char kSysPrefix[] = "SYS:";
constexpr char kReservedPrefix[] = "RESERVED:";

// With position 0, `rfind` can match at the very start and nowhere else.
bool has_prefix(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// "SYS:" or "RESERVED:" when the text names services, else "".
std::string service_prefix(const std::string &text) {
    // The prefix is returned with its colon, so its length is what has to be cut off before the
    // names.
    if (has_prefix(text, kSysPrefix)) return kSysPrefix;
    if (has_prefix(text, kReservedPrefix)) return kReservedPrefix;
    return "";
}

// `text` must begin with `prefix`, as it does when the prefix came from `service_prefix`. Empty
// items are skipped: "SYS:ssh,,http," gives "ssh" and "http".
std::vector<std::string> names_after(const std::string &text, const std::string &prefix) {
    std::vector<std::string> names;
    std::string rest = text.substr(prefix.size());
    size_t start = 0;
    // `start` may equal the size after a trailing comma; the next step then puts it one past the
    // end and the loop stops.
    while (start <= rest.size()) {
        size_t end = rest.find(',', start);
        if (end == std::string::npos) end = rest.size();
        if (end > start) names.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// A missing section, an empty one and a read failure all come back as an empty map; the caller
// skips the section in each case.
std::map<std::string, std::string> read_section(const char *path, const std::string &section) {
    std::map<std::string, std::string> pairs;
    velm::SzHashOwner hash(VLIBCSzHashAlloc(VLIBC_SZHASH_MIN_STR));
    if (!hash || VLIBCFileGetSection(path, section.c_str(), hash.addr()) <= 0) return pairs;
    velm::SzListOwner keys(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!keys || VLIBCSzHashEnumKey(hash.get(), keys.addr()) < 0) return pairs;
    for (int i = 0; i < keys->nItem; ++i) {
        const char *key = VLIBCSzListGet(keys.get(), i);
        pairs[key] = VLIBCSzHashGetValue(hash.get(), key);
    }
    return pairs;
}

// Keeps only the named services that exist; false drops the rule.
bool filter_services(std::string *ports, VELM_FW_SERVICE *services) {
    const std::string prefix = service_prefix(*ports);
    // Plain port texts name no service and pass unchanged.
    if (prefix.empty()) return true;
    std::vector<std::string> names = names_after(*ports, prefix);
    if (names.empty()) {
        // A prefix with no name behind it, such as "SYS:" or "SYS:,", is logged, but the rule
        // stays and keeps the bare prefix.
        VELM_LOG(LOG_ERR, "failed to strtok [%s] errno=%m", ports->c_str());
        *ports = prefix;
        return true;
    }
    std::string kept;
    for (const std::string &name : names) {
        if (!VELMFirewallServiceFind(services, name.c_str())) continue;
        if (!kept.empty()) kept += ',';
        kept += name;
    }
    // If "ssh" exists and "gone" does not, "SYS:ssh,gone" becomes "SYS:ssh", while "SYS:gone" has
    // nothing left and the rule is dropped.
    if (kept.empty()) return false;
    *ports = prefix + kept;
    return true;
}

}  // namespace

// Makes an empty rule with a writable port buffer. `*ppRule` must be null on entry, so a rule the
// caller still holds is not overwritten; it is set only on success. The caller releases the result
// with `VELMFirewallRuleFree`.
extern "C" int VELMFirewallBufRuleInit(VELM_FW_RULES **ppRule) {
    if (!ppRule || *ppRule) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "Bad parameters" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    auto *rule = static_cast<VELM_FW_RULES *>(std::calloc(1, sizeof(VELM_FW_RULES)));
    if (!rule) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        VELM_LOG(LOG_ERR, "Fail to allocate VELM_FW_RULES structure" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    rule->szPorts = static_cast<char *>(std::calloc(1, kRulePortsSize));
    if (!rule->szPorts) {
        std::free(rule);
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        VELM_LOG(LOG_ERR, "Failed to allocate memory." VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    *ppRule = rule;
    return 0;
}

extern "C" void VELMFirewallRuleFree(VELM_FW_RULES *pList) {
    // Each node owns its port text, so the callback releases that along with the chain.
    velm::free_chain(pList, [](VELM_FW_RULES *node) { std::free(node->szPorts); });
}

// Releases the rules but not the structure itself, which belongs to the caller and may lie on the
// stack, as in `VELMFirewallServCheckExist`.
extern "C" void VELMFirewallAdapterFree(VELM_FW_ADAPTER *pAdapter) {
    if (!pAdapter) return;
    VELMFirewallRuleFree(pAdapter->pRules);
    pAdapter->pRules = nullptr;
}

// Reads one adapter's rule file into `pAdapter` and returns the number of rules, or -1 on failure.
// Sections that are incomplete or unknown are logged and skipped, so one damaged rule does not
// hide the others. The rules are released with `VELMFirewallAdapterFree`.
extern "C" int VELMFirewallRuleGetByAdapter(const char *szDir, const char *szAdapter, VELM_FW_ADAPTER *pAdapter) {
    if (!szDir || !szAdapter || !pAdapter) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Old contents are overwritten without being released, so the caller must not pass a structure
    // that still owns rules.
    std::memset(pAdapter, 0, sizeof(*pAdapter));
    const std::string path = std::string(szDir) + "/" + szAdapter + ".conf";
    if (path.size() > kPathMax) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    struct stat st;
    // An adapter without a file simply has no rules: the structure stays zeroed, name included.
    if (stat(path.c_str(), &st) != 0) return 0;
    // The structure was zeroed and the last byte is left out of the copy, so a name that is cut
    // still ends in a null.
    std::strncpy(pAdapter->szName, szAdapter, sizeof(pAdapter->szName) - 1);

    VELM_FW_SERVICE *services = nullptr;
    int n = VELMFirewallServiceEnum(&services);
    // An empty list counts as failure too: with no services to match, every rule that names one
    // would be dropped as unknown.
    if (n <= 0) {
        VELM_LOG(LOG_ERR, "Failed to enum services, ret=%d", n);
        VELM_LOG(LOG_ERR, "Failed to enum firewall info of %s, errno=0x%X", szAdapter, VELMERR_UNKNOWN);
        VELMFirewallServiceFree(services);
        return VLIBC_FAIL(VELMERR_UNKNOWN);
    }
    velm::SzListOwner sections(VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE));
    if (!sections || VLIBCFileEnumSection(path.c_str(), sections.addr()) < 0) {
        VELM_LOG(LOG_ERR, "Failed to VLIBCFileEnumSection %s, errno=0X%X", path.c_str(), VLIBCErrGet());
        VELMFirewallServiceFree(services);
        return -1;
    }
    // Points at the link to be filled next, which keeps the rules in the order of the file without
    // walking the chain.
    VELM_FW_RULES **tail = &pAdapter->pRules;
    int count = 0;
    for (int i = 0; i < sections->nItem; ++i) {
        const std::string name = VLIBCSzListGet(sections.get(), i);
        auto pairs = read_section(path.c_str(), name);
        if (pairs.empty()) {
            syslog(LOG_ERR,
                   "%s:%d failed to VLIBCFileGetSection, path: %s, section name: %s, nFields: %d, velm_error=[%X]\n",
                   kVelmSourceName, __LINE__, path.c_str(), name.c_str(), 0, VLIBCErrGet());
            continue;
        }
        if (has_prefix(name, "ADAPTER")) {
            // A missing "policy" key reads as an empty text and gives 0.
            pAdapter->policy = std::atoi(pairs["policy"].c_str());
            continue;
        }
        if (!has_prefix(name, "RULE")) {
            VELM_LOG(LOG_ERR, "unknown section name=[%s]", name.c_str());
            continue;
        }
        bool complete = true;
        // All five keys have to be present, though a value may be empty. They are tested before
        // the lookups below, because `pairs[...]` would quietly create a missing key.
        for (const char *key : {"enabled", "source", "protocol", "allow", "ports"}) complete &= pairs.count(key) > 0;
        if (!complete) {
            VELM_LOG(LOG_ERR, "Failed to get rule field");
            continue;
        }
        int id = 0;
        // "RULE_12" gives id 12; a name such as "RULE_x" passes the prefix test above but has no
        // number and is skipped.
        int got = std::sscanf(name.c_str(), "RULE_%d", &id);
        if (got != 1) {
            VELM_LOG(LOG_ERR, "Failed to parse id from '%s', ret = %d", name.c_str(), got);
            continue;
        }
        std::string ports = pairs["ports"];
        // A rule whose named services are all gone is left out of the result and the count; the
        // file itself is not changed.
        if (!filter_services(&ports, services)) continue;
        auto *rule = static_cast<VELM_FW_RULES *>(std::calloc(1, sizeof(VELM_FW_RULES)));
        char *text = rule ? strdup(ports.c_str()) : nullptr;
        // Covers both failures: `rule` is null when the first allocation failed, and `free`
        // accepts that.
        if (!text) {
            std::free(rule);
            VELMFirewallServiceFree(services);
            return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
        }
        rule->id = id;
        rule->enabled = std::atoi(pairs["enabled"].c_str()) != 0;
        std::strncpy(rule->szSource, pairs["source"].c_str(), sizeof(rule->szSource) - 1);
        rule->szPorts = text;
        // Raised to at least 1, so "0", a negative number or text without digits becomes 1.
        rule->protocol = std::max(1, std::atoi(pairs["protocol"].c_str()));
        rule->allow = std::atoi(pairs["allow"].c_str());
        *tail = rule;
        tail = &rule->pNext;
        ++count;
    }
    VELMFirewallServiceFree(services);
    return count;
}

// Returns 1 when a rule of some adapter names the service, 0 when none does, -1 on failure. Rules
// are read through `VELMFirewallRuleGetByAdapter`, which strips services missing from the current
// list, so a name that is no longer listed is not found even if a file still holds it.
extern "C" int VELMFirewallServCheckExist(const char *szService) {
    if (!szService) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // No rules directory, or no adapter files in it: no rule names anything.
    velm::UniqueDir dir(opendir(VELM_FW_RULES_DIR));
    // `errno` is read straight after `opendir`, since a later call could change it. Reasons other
    // than a missing directory are errors, not an answer of 0.
    if (!dir) return errno == ENOENT ? 0 : VLIBC_FAIL(VELMERR_OPEN);
    std::vector<std::string> entries;
    while (dirent *entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) entries.emplace_back(entry->d_name);
    }
    // `readdir` gives no fixed order; sorting makes the files be read in the same order each time.
    std::sort(entries.begin(), entries.end());
    for (const std::string &name : entries) {
        size_t at = name.find(".conf");
        if (at == std::string::npos) {
            // Not an adapter file (a note, an editor's backup): it holds no rules.
            VLIBC_ERR_SET(VELMERR_FORMAT);
            VELM_LOG(LOG_ERR, "Configure file should has suffix \".conf\"" VELM_ERR_FMT, VELM_ERR_ARGS);
            continue;
        }
        VELM_FW_ADAPTER adapter;
        // "eth0.conf" is cut to "eth0", and the reader adds the suffix again.
        if (VELMFirewallRuleGetByAdapter(VELM_FW_RULES_DIR, name.substr(0, at).c_str(), &adapter) < 0) {
            VELM_LOG(LOG_ERR, "Failed to get rule from adaptor" VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        int found = 0;
        for (VELM_FW_RULES *rule = adapter.pRules; rule && !found; rule = rule->pNext) {
            const std::string ports = rule->szPorts ? rule->szPorts : "";
            const std::string prefix = service_prefix(ports);
            if (prefix.empty()) continue;  // plain ports (or none) name no service
            // Whole names are compared, so "http" does not match a rule for "https".
            for (const std::string &n : names_after(ports, prefix)) found |= n == szService;
        }
        // Released before the result is looked at, so that the early return does not leave the
        // rules behind.
        VELMFirewallAdapterFree(&adapter);
        if (found) return 1;
    }
    return 0;
}

extern "C" int VELMFirewallRulesReload(const char *szDir, const int *pFlag) {
    if (!szDir || !pFlag) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // The flag becomes the text "1" for any value other than 0; it stands before the directory in
    // the script's arguments.
    velm::RunResult r = velm::run_program({VELM_FW_START_SCRIPT, "force-reload", *pFlag ? "1" : "0", szDir});
    // A negative status or 255 is treated as the script not having run; other codes count as a
    // reload that took place.
    if (r.status < 0 || r.status == 255) {
        VLIBC_ERR_SET(VELMERR_EXEC);
        VELM_LOG(LOG_ERR, "Failed to do command '" VELM_FW_START_SCRIPT " force-reload %s'. ret=%d", szDir, r.status);
        return -1;
    }
    // The script's own verdict does not undo the reload; keep it in the log.
    if (r.status != 0) VELM_LOG(LOG_WARNING, "'" VELM_FW_START_SCRIPT " force-reload %s' exited with %d", szDir, r.status);
    return 0;
}

// Reloads the standard rules directory with the flag off.
extern "C" int VELMFirewallReload(void) {
    const int flag = 0;
    return VELMFirewallRulesReload(VELM_FW_RULES_DIR, &flag);
}
