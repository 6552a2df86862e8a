// The pieces of a join that talk to the domain: the realm and NetBIOS-name
// queries, the host checks, the Kerberos login, the join command and the
// [global] rewrite.
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/diag.h"
#include "common/named_lock.h"
#include "common/owners.h"
#include "common/rewrite.h"
#include "internal.h"
#include "join.h"
#include "velm/accounts/domain.h"
#include "velm/accounts/share.h"
#include "velm/core/error.h"
#include "velm/core/file.h"
#include "velm/core/lock.h"
#include "velm/core/strhash.h"
#include "velm/core/unicode.h"
#include "velm/services/net.h"

VELM_SOURCE_NAME("win_join");

namespace velm::domain {

namespace {

// The value of "Realm" in the realm query's output ("Realm: X" or "Realm=X").
std::string realm_of(const std::string &text) {
    // Scans line by line and returns at the first line that starts with exactly "Realm" followed
    // by ':' or '='. For "Realm: CORP.LOCAL\r" the six characters "Realm:" are cut, then blanks
    // and the carriage return are trimmed, leaving "CORP.LOCAL".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // The size test must come before line[5] is read, since a bare "Realm" is only five
        // characters long.
        if (line.substr(0, 5) != "Realm" || line.size() < 6 || (line[5] != ':' && line[5] != '=')) continue;
        line.remove_prefix(6);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
        return std::string(line);
    }
    // No matching line gives the same empty string as a "Realm:" line without a value; get_realm
    // rejects both.
    return {};
}

bool write_file(const char *path, const std::string &content) {
    Rewrite::Options o;
    o.mode = 0644;
    o.source = kVelmSourceName;
    return Rewrite::replace(path, content, Rewrite::Missing::DefaultOwner, o) == 0;
}

}  // namespace

// Finds the realm by trying each target with three "net ads info" options until one run succeeds,
// then parses the file that run left behind. Domain controllers go first, then the NetBIOS name,
// then the KDCs. On success j.fqdn may have been replaced; on failure it is untouched.
bool get_realm(Join &j) {
    std::vector<std::string> targets = address_items(j.dcs);
    if (!j.netbios.empty()) targets.push_back(j.netbios);
    for (const std::string &kdc : address_items(j.kdcs)) targets.push_back(kdc);
    bool found = false;
    for (const std::string &t : targets) {
        for (const char *how : {"-w", "-S", "-I"}) {
            if ((found = run_domain_tool_to_file({VELM_WIN_NET, "ads", "info", how, t}, VELM_WIN_ADSINFO_FILE))) break;
        }
        if (found) break;
    }
    if (!found) {
        syslog(LOG_ERR, "%s(%d) can't get ads realm", kVelmSourceName, __LINE__);
        return false;
    }
    std::string text;
    if (!read_text(VELM_WIN_ADSINFO_FILE, text)) {
        syslog(LOG_ERR, "%s(%d) can't open file adsinfo, error is [%d]", kVelmSourceName, __LINE__, errno);
        return false;
    }
    std::string realm = realm_of(text);
    // The realm later goes into krb5.conf and smb.conf as a value, so text that is_conf_value
    // refuses is dropped here, before it reaches j.
    if (realm.empty() || !is_conf_value(realm)) {
        VELM_LOG(LOG_ERR, "get empty realm");
        return false;
    }
    // A difference in case alone leaves j.fqdn as it was. Only a really different realm replaces
    // it, in upper case.
    if (strcasecmp(realm.c_str(), j.fqdn.c_str()) != 0) {
        j.fqdn = upper(realm);
        syslog(LOG_INFO, "write realm = %s", j.fqdn.c_str());
    }
    return true;
}

// Asks each target in turn for its name table and takes the workgroup from the first one that
// gives a usable name. That name is saved to the workgroup file as it was found, while the caller
// gets it in upper case. A target that fails is logged and skipped; netbios is written only on
// success.
bool query_netbios(const std::string &targets, std::string &netbios) {
    // Set only when the workgroup file can't be written, not when the lookup command fails. It
    // selects the message stored after the last target.
    bool tool_failed = false;
    for (const std::string &t : address_items(targets)) {
        RunResult r = run_domain_tool({VELM_WIN_NMBLOOKUP, "-A", t}, RunOptions().with_out(Stream::capture()));
        if (!r.ok()) {
            syslog(LOG_ERR, "%s(%d): %s fail", kVelmSourceName, __LINE__, command_line({VELM_WIN_NMBLOOKUP, "-A", t}).c_str());
            continue;
        }
        std::string word;
        size_t start = 0;
        while (start < r.out.size() && word.empty()) {
            size_t end = r.out.find('\n', start);
            if (end == std::string::npos) end = r.out.size();
            std::string_view line(r.out.data() + start, end - start);
            start = end + 1;
            // Only lines carrying this marker are considered; the name is the first word on such a
            // line.
            if (line.find("#1c$ - #GROUP$") == std::string_view::npos) continue;
            size_t b = line.find_first_not_of(" \t");
            if (b == std::string_view::npos) continue;
            // When no blank follows the name, the length becomes huge and substr cuts it at the
            // end of the line.
            std::string_view first = line.substr(b, line.find_first_of(" \t", b) - b);
            // INet~Services can appear on a marked line without being the workgroup, so word stays
            // empty and the scan goes on to the next line.
            if (first != "INet~Services") word = first;
        }
        if (word.empty() || !is_domain_name(word)) {
            syslog(LOG_ERR, "didn't find workgroup name!! check target=%s", t.c_str());
            continue;
        }
        if (!write_file(VELM_WIN_WORKGROUP_FILE, "Workgroup: " + word + "\n")) {
            syslog(LOG_ERR, "%s(%d) failed to write %s", kVelmSourceName, __LINE__, VELM_WIN_WORKGROUP_FILE);
            tool_failed = true;
            continue;
        }
        syslog(LOG_INFO, "get domain workgroup:%s", word.c_str());
        netbios = upper(word);
        return true;
    }
    VELMWinState1Set("WINIWorkgroup", tool_failed ? "Error System." : "Can't get domain workgroup.");
    return false;
}

// True when this host's name equals the controller's NetBIOS name, ignoring case. The "netbios
// name" in smb.conf takes precedence, and the system host name is used when that key is missing or
// empty. If neither can be read the answer is false, the same as for no clash.
bool same_as_host(const std::string &netbios) {
    char name[256] = "";
    if (VLIBCFileGetSectionValue(VELM_SHARE_SMB_CONF, "global", "netbios name", name, sizeof name) != 0 || !*name) {
        char host[256] = "";
        if (VELMLnxGetHostname(host) != 1) {
            VELM_LOG(LOG_ERR, "can't get HostName");
            return false;
        }
        std::snprintf(name, sizeof name, "%s", host);
    }
    if (VLIBCUnicodeUTF8StrCaseCmp(name, netbios.c_str()) != 0) return false;
    VELM_LOG(LOG_ERR, "HB HostName [%s] is the same as DC netbios name [%s]", name, netbios.c_str());
    return true;
}

// Reports a conflict only when host.fqdn resolves and none of its addresses belongs to a local
// interface. With host "nas" and fqdn "corp.local" it looks up "nas.corp.local". A name that
// doesn't resolve, or a failure to read the host name or interfaces, counts as no conflict.
bool dns_host_conflict(const std::string &fqdn) {
    char host[256] = "";
    if (VELMLnxGetHostname(host) != 1) return false;
    VELM_NET_IF_INFO nics[VELM_NET_IF_MAX] = {};
    int count = VLIBNetGetInterfaceInfo(nics, VELM_NET_IF_MAX, VELM_NET_IF_ALL);
    if (count <= 0) {
        VELM_LOG(LOG_ERR, "No net interface found.\n");
        return false;
    }
    std::string name = std::string(host) + "." + fqdn;
    VELM_NET_HOST_ADDR addrs[20] = {};
    int n = VELMNetGetHostIP(name.c_str(), addrs, 20, 0);
    if (n <= 0) return false;
    // One shared address is enough to treat the DNS entry as our own. The extra bound of 20 keeps
    // the index inside addrs.
    for (int i = 0; i < n && i < 20; ++i)
        for (int k = 0; k < count; ++k)
            if (std::strcmp(addrs[i].szAddr, nics[k].szIP) == 0) return false;
    return true;
}

// Writes one of two forms. With kdc lines taken from j.dcs, DNS lookup of KDCs is off; without
// them it is on. The second try always uses the DNS form, whatever with_addresses says.
bool write_krb5_conf(const Join &j, bool with_addresses, bool second_try) {
    const std::vector<std::string> kdcs = address_items(j.dcs);
    const bool kdc_lines = with_addresses && !second_try && !kdcs.empty();
    std::string text = "[libdefaults]\n\tdefault_realm = " + j.fqdn + "\n\tdns_lookup_realm = true\n\tdns_lookup_kdc = " +
                       (kdc_lines ? "false" : "true") + "\n\n[realms]\n\t" + j.fqdn + " = {\n";
    if (kdc_lines)
        for (const std::string &k : kdcs) text += "\t\tkdc = " + k + "\n";
    text += "\t}\n";
    return write_file(VELM_WIN_KRB5_CONF, text);
}

// Makes at most two passes, rewriting krb5.conf before each. The second happens only if
// with_addresses is set and the first kinit printed something; it drops the fixed KDC addresses
// and relies on DNS.
bool krb5_login(const Join &j, bool with_addresses) {
    for (bool second = false;; second = true) {
        if (!write_krb5_conf(j, with_addresses, second)) {
            VELM_LOG(LOG_ERR, "can't create krb5 conf");
            VELMWinState1Set("WINIDoKrb5Login", "Error System.");
            return false;
        }
        // Kerberos rejects clocks that are too far apart, so the time is synced before the first
        // kinit. The result is not checked, and the second pass doesn't repeat it.
        if (!second) run_domain_tool({VELM_WIN_SYNCDCTIME, j.fqdn});
        // The newline ends the line that kinit reads from its standard input.
        const std::string password = j.password + "\n";
        RunResult r = run_domain_tool({VELM_WIN_KINIT, j.account + "@" + j.fqdn},
                               RunOptions().with_out(Stream::capture()).with_err(Stream::output()).with_input(password));
        if (r.status < 0) {
            VELM_LOG(LOG_ERR, "%s fail", VELM_WIN_KINIT);
            VELMWinState1Set("WINIDoKrb5Login", "Error System.");
            return false;
        }
        std::string line = r.out.substr(0, r.out.find('\n'));
        // Success is judged by silence: error output is joined to the captured output, and any
        // text at all counts as a failure.
        if (r.out.empty()) {
            VELM_LOG(LOG_INFO, "kinit success");
            return true;
        }
        if (with_addresses && !second) continue;
        VELM_LOG(LOG_ERR, "kinit failed %s", line.c_str());
        // The first line of output becomes the stored message only if it is printable as one line;
        // otherwise the general message is used.
        VELMWinState1Set("WINIDoKrb5Login", is_line_text(line) && !line.empty() ? line.c_str() : "Error System.");
        return false;
    }
}

// Runs "net ads join" or "net rpc join" against a temporary configuration, so smb.conf itself is
// not changed here. The temporary file is removed on every way out.
bool join_command(const Join &j, bool ads, bool signing) {
    char clustering[16] = "", cluster_name[256] = "";
    if (VLIBCFileGetSectionValue(VELM_SHARE_SMB_CONF, "global", "clustering", clustering, sizeof clustering) != 0)
        VELM_LOG(LOG_ERR, "Failed to get clustering from smb.conf");
    const bool clustered = std::strcmp(clustering, "yes") == 0;
    // A clustered host must join under the cluster's name, so that name is carried over from
    // smb.conf into the temporary file.
    if (clustered) VLIBCFileGetSectionValue(VELM_SHARE_SMB_CONF, "global", "netbios name", cluster_name, sizeof cluster_name);
    std::string conf = "[global]\n";
    conf += ads ? "security=ads\n" : "security=domain\n";
    conf += "workgroup=" + j.netbios + "\n";
    if (ads && signing) conf += "client ldap sasl wrapping=sign\n";
    const std::string cluster_lines = clustered ? "clustering=yes\nnetbios name=" + std::string(cluster_name) + "\n" : "";
    if (ads) conf += cluster_lines + "realm=" + j.fqdn + "\n";
    else conf += "realm=*\n" + cluster_lines + "client NTLMv2 auth=no\n";
    if (!j.dcs.empty()) conf += "password server=" + j.dcs + "\n";
    if (!write_file(VELM_WIN_SMB_ADS, conf)) {
        VELM_LOG(LOG_ERR, "write smb.ads fail");
        VELMWinState1Set(ads ? "WINIAdsJoin" : "WININt4Join", "Error System.");
        unlink(VELM_WIN_SMB_ADS);
        return false;
    }
    std::vector<std::string> addresses;
    // Only an ads join names a server with -S, and only for entries that are plain addresses.
    if (ads)
        for (const std::string &a : address_items(j.dcs))
            if (is_plain_address(a)) addresses.push_back(a);
    // The empty entry makes the loop run once without -S, which is the path of every rpc join.
    if (addresses.empty()) addresses.emplace_back();
    bool joined = false;
    for (const std::string &a : addresses) {
        std::vector<std::string> argv{VELM_WIN_NET, ads ? "ads" : "rpc", "join", "-s", VELM_WIN_SMB_ADS};
        if (!a.empty()) argv.insert(argv.end(), {"-S", a});
        argv.insert(argv.end(), {"-U", j.account});
        // The password is a separate argument of the runner and isn't part of argv.
        RunResult r = run_domain_tool(argv,
                               RunOptions().with_out(Stream::append(VELM_WIN_LAST_JOIN_FILE)).with_err(Stream::output()),
                               j.password.c_str());
        if ((joined = r.ok())) break;
    }
    unlink(VELM_WIN_SMB_ADS);
    if (!joined) {
        VELMWinState1Set(ads ? "WINIAdsJoin" : "WININt4Join", "join domain fail");
        return false;
    }
    VELM_LOG(LOG_INFO, "joined domain %s", signing ? "with signing" : "");
    return true;
}

// Rewrites [global] as a read, change and write-back under the exclusive smb lock, which is held
// until return. Every early return before the write leaves smb.conf as it was.
bool modify_global(const Join &j, Road road, bool signing) {
    const velm::NamedLock lock(VLIBC_LOCK_SMB | VLIBC_LOCK_MODE_EXCLUSIVE | VLIBC_LOCK_MODE_NONBLOCK, 10);
    if (!lock.held()) {
        syslog(LOG_ERR, "%s(%d) lock file failed\n", kVelmSourceName, __LINE__);
        return false;
    }
    char old_name[256] = "", security[32] = "";
    int joined = 0;
    // Must run before the changes: the road that is neither Ads nor Rpc uses joined to decide
    // whether old domain settings need undoing.
    if (WINIQuery1(old_name, sizeof old_name, &joined, nullptr) != 0) return false;
    VLIBCFileGetSectionValue(VELM_SHARE_SMB_CONF, "global", "security", security, sizeof security);
    VLIBCSzHash *raw = VLIBCSzHashAlloc(4096);
    if (!raw) return false;
    SzHashOwner h(raw);
    if (VLIBCFileGetSection(VELM_SHARE_SMB_CONF, "global", h.addr()) < 0) {
        syslog(LOG_ERR, "(%d) VLIBCFileGetSection failed [%X]!!", __LINE__, VLIBCErrGet());
        return false;
    }
    VLIBCSzList *keys_raw = VLIBCSzListAlloc(1024);
    SzListOwner keys(keys_raw);
    if (!keys_raw || VLIBCSzHashEnumKey(h.get(), keys.addr()) < 0) return false;
    // Keys are listed into a separate list first, so removing entries from the hash doesn't
    // disturb the loop.
    for (int i = 0; const char *k = VLIBCSzListGet(keys.get(), i); ++i)
        if (*k == '#' || *k == ';') VLIBCSzHashRemoveKey(h.get(), k);
    // Once one set fails, ok stays false and the later ones are skipped, so a half-filled hash is
    // never written.
    bool ok = true;
    auto set = [&](const char *key, const std::string &value) {
        ok = ok && VLIBCSzHashSetValue(h.addr(), key, value.c_str()) >= 0;
    };
    auto drop = [&](const char *key) { VLIBCSzHashRemoveKey(h.get(), key); };
    std::string workgroup;
    if (road == Road::Ads) {
        set("realm", j.fqdn);
        set("security", "ads");
        drop("client NTLMv2 auth");
        char name[256] = "";
        // An ads join without a known NetBIOS name needs the workgroup read from elsewhere; if
        // that fails too, nothing is written.
        if (!j.netbios.empty()) workgroup = j.netbios;
        else if (WINIReadADSWorkgroup(name, sizeof name) == 0) workgroup = name;
        else return false;
    } else if (road == Road::Rpc) {
        set("realm", "*");
        set("security", "domain");
        set("client NTLMv2 auth", "no");
        workgroup = j.netbios.empty() ? j.name : j.netbios;
    } else {
        // A host that wasn't joined keeps its security setting and only gets the new workgroup.
        if (joined) {
            if (strcasecmp(security, "ads") == 0) set("realm", "*");
            set("security", "user");
            drop("password server");
            drop("client NTLMv2 auth");
        }
        workgroup = j.name;
    }
    if (signing) set("client ldap sasl wrapping", "sign");
    else drop("client ldap sasl wrapping");
    syslog(LOG_INFO, "%s(%d) set hash workgroup to %s", kVelmSourceName, __LINE__, workgroup.c_str());
    set("workgroup", workgroup);
    if (!j.dcs.empty()) set("password server", j.dcs);
    else drop("password server");
    if (!ok) return false;
    int rc = VLIBCFileSetSection(VELM_SHARE_SMB_CONF, "global", nullptr, h.get(), "\t%s=%s\n");
    if (rc == 0) syslog(LOG_ERR, "(%d) VLIBCFileSetSection error [no glbal section]!!", __LINE__);
    if (rc < 0) syslog(LOG_ERR, "(%d) VLIBCFileSetSection failed [%X]!!", __LINE__, VLIBCErrGet());
    // Only 1 counts as success; 0 means there was no [global] section to replace.
    return rc == 1;
}

}  // namespace velm::domain
