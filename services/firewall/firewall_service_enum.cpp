// The firewall's service list: the system's own services, then every
// service of the port registry.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/chain.h"
#include "common/diag.h"
#include "common/owners.h"
#include "velm/core/file.h"
#include "velm/services/firewall.h"
#include "velm/services/ftp.h"
#include "velm/services/serviceconf.h"

VELM_SOURCE_NAME("firewall_service");

namespace {

// Port settings are looked up here, while the keys that say whether a service is supported are
// read from the defaults file below.
constexpr char kSettings[] = "/etc/velminfo.conf";
constexpr char kDefaults[] = "/etc.defaults/velminfo.conf";
constexpr int kSettingSize = 16;  // 15 characters

// A setting's value: nullopt when absent, "" with *error when unreadable.
std::optional<std::string> setting(const char *key, bool *error) {
    char buf[kSettingSize] = "";
    // A negative result is an error, 0 an absent key, and anything above 0 a value in `buf`.
    // `*error` is set but not cleared, so a caller can make several reads and test it once.
    int r = VLIBCFileGetKeyValue(kSettings, key, buf, sizeof(buf), 0);
    if (r < 0) {
        *error = true;
        return std::string();
    }
    if (r == 0) return std::nullopt;
    return std::string(buf);
}

// Callbacks push the service's port texts; false leaves it without ports.
using PortCallback = bool (*)(VLIBCSzList **list);

bool push(VLIBCSzList **list, const std::string &text) { return VLIBCSzListPush(list, text.c_str()) >= 0; }

// The fallback stands in for an absent key alone. An unreadable setting fails instead, so that the
// list does not show a default port while another may be configured. `error_text` is used as a
// format and must take the source name, the line and the error code, in that order.
bool setting_or_default(VLIBCSzList **list, const char *key, const char *fallback, const char *error_text) {
    bool error = false;
    auto value = setting(key, &error);
    if (error) {
        syslog(LOG_ERR, error_text, kVelmSourceName, __LINE__, VLIBCErrGet());
        return false;
    }
    return push(list, value ? *value : fallback);
}

bool admin_port(VLIBCSzList **list) {
    return setting_or_default(list, "admin_port", "5000", "%s:%d Failed to get val of 'admin_port', errno=0x%X");
}
// Without a setting the HTTPS admin service listens where the migration's
// reset puts it.
bool secure_admin_port(VLIBCSzList **list) {
    return setting_or_default(list, "secure_admin_port", "5001",
                              "%s:%d Failed to get val of 'secure_admin_port', errno=0x%X");
}
bool webdav_port(VLIBCSzList **list) {
    return setting_or_default(list, "WebDavPort", "5005", "%s:%d Failed to get WebDAV port', errno=0x%X");
}
bool secure_webdav_port(VLIBCSzList **list) {
    return setting_or_default(list, "secure_WebDavPort", "5006",
                              "%s:%d Failed to get val of 'WebDAV SSL port', errno=0x%X");
}

// The extra HTTP port is listed unless "addport" is present with a value that does not begin with
// "yes" in either case. Returning true without a port makes `fill_ports` drop the row without a
// log entry.
bool http_port(VLIBCSzList **list) {
    bool error = false;
    auto add = setting("addport", &error);
    // An absent "addport" passes this test and counts as switched on.
    if (error || (add && strncasecmp(add->c_str(), "yes", 3) != 0)) {
        if (error) VELM_LOG(LOG_ERR, "Failed to get val of 'http port', errno=0x%X", VLIBCErrGet());
        return !error;
    }
    auto port = setting("httpport", &error);
    if (error) {
        VELM_LOG(LOG_ERR, "Failed to get val of 'http port', errno=0x%X", VLIBCErrGet());
        return false;
    }
    return !port || push(list, *port);
}

// An absent setting and the value "0" both mean there is no extra HTTPS port; the row is then
// dropped without an error.
bool https_port(VLIBCSzList **list) {
    bool error = false;
    auto port = setting("httpsport", &error);
    if (error) {
        VELM_LOG(LOG_ERR, "Failed to get val of 'https port', errno=0x%X", VLIBCErrGet());
        return false;
    }
    return !port || *port == "0" || push(list, *port);
}

// Lists the control port first and then, where one is known, the passive range. With "ftpport"
// absent and limits of 50000 and 50100, the result is "21" and "50000-50100".
bool ftp_ports(VLIBCSzList **list) {
    bool error = false;
    auto port = setting("ftpport", &error);
    if (error) {
        VELM_LOG(LOG_ERR, "Failed to get val of 'ftpport', errno=0x%X", VLIBCErrGet());
        return false;
    }
    // An empty value is treated like an absent one here, unlike in `setting_or_default`.
    if (!push(list, port && !port->empty() ? *port : "21")) return false;
    auto low = setting("ftplowport", &error);
    auto high = setting("ftphighport", &error);
    // One test covers both reads above, as either of them can set the flag.
    if (error) {
        VELM_LOG(LOG_ERR, "Failed to get val of 'ftp low/high port', errno=0x%X", VLIBCErrGet());
        // The control port has already been pushed; it is taken out again so that a failure leaves
        // no half-filled list.
        VLIBCSzListClear(*list);
        return false;
    }
    // A range needs both limits; with just one of them the control port stands alone.
    if (!low || !high) return true;
    // A "0" at either end asks for the FTP service's default range. If that cannot be obtained,
    // the control port is still a valid answer.
    if (*low == "0" || *high == "0") {
        int first = 0, last = 0;
        if (VELMFTPDefaultPasvPortGet(&first, &last) != 0) return true;
        return push(list, std::to_string(first) + "-" + std::to_string(last));
    }
    return push(list, *low + "-" + *high);
}

// Where ranges are not supported nothing is pushed, and the empty list drops the row. The same
// holds for `printers`.
bool camera_discovery(VLIBCSzList **list) {
    return !VELMFirewallIsRangeSupported() || push(list, std::to_string(55900) + "-" + std::to_string(55910));
}
bool printers(VLIBCSzList **list) {
    return !VELMFirewallIsRangeSupported() || push(list, std::to_string(3240) + "-" + std::to_string(3259));
}

// One built-in service. Destination ports come from `dst_ports` or, when that is null, from
// `dst_callback`; a row with neither is logged and dropped. A null `src_ports` means no source
// ports are listed, and `src_protocol` is 0 in such rows.
struct Row {
    const char *id;
    const char *support_key;  // null: always supported
    int port_forward;
    const char *desc_section, *desc_key;
    const char *title_section, *title_key;
    int src_protocol;
    const char *src_ports;
    int dst_protocol;
    const char *dst_ports;
    PortCallback dst_callback;
};

// Short names that keep each row of the table on one line.
constexpr int kT = VELM_SERVICE_PROTO_TCP, kU = VELM_SERVICE_PROTO_UDP, kTu = VELM_SERVICE_PROTO_BOTH;

// clang-format off: one row a service reads best on one line
const Row kBuiltin[] = {
    {"telnet", nullptr, 1, "firewall", "firewall_service_desc_telnet", "firewall", "firewall_service_opt_telnet", 0, nullptr, kT, "23", nullptr},
    {"ssh", nullptr, 1, "firewall", "firewall_service_desc_ssh", "firewall", "firewall_service_opt_ssh", 0, nullptr, kT, "22", nullptr},
    {"qmv", nullptr, 1, "firewall", "firewall_service_desc_qrv_http", "firewall", "firewall_service_opt_qrv_http", 0, nullptr, kT, nullptr, admin_port},
    {"qmv_https", nullptr, 1, "firewall", "firewall_service_desc_qrv_https", "firewall", "firewall_service_opt_qrv_https", 0, nullptr, kT, nullptr, secure_admin_port},
    {"mysql", "supportmysql", 0, "firewall", "firewall_service_desc_mysql", "firewall", "firewall_service_opt_mysql", 0, nullptr, kT, "3306", nullptr},
    {"netbkp", "netbkp", 1, "firewall", "firewall_service_desc_netbkp", "firewall", "firewall_service_opt_netbkp", 0, nullptr, kT, "873", nullptr},
    {"ups_server", "supportups", 0, "firewall", "firewall_service_desc_ups", "tree", "leaf_ups", 0, nullptr, kT, "3493", nullptr},
    {"findhostd", nullptr, 0, "firewall", "firewall_service_desc_findhostd", "firewall", "firewall_service_opt_findhostd", 0, nullptr, kU, "1234,9997,9998,9999", nullptr},
    {"http", nullptr, 1, "firewall", "firewall_service_desc_http", "firewall", "firewall_service_opt_http", 0, nullptr, kT, "80", nullptr},
    {"https", nullptr, 1, "firewall", "firewall_service_desc_http", "firewall", "firewall_service_opt_https", 0, nullptr, kT, "443", nullptr},
    {"http_extra", nullptr, 1, "firewall", "firewall_service_desc_http", "firewall", "firewall_service_opt_http_extra", 0, nullptr, kT, nullptr, http_port},
    {"https_extra", nullptr, 1, "firewall", "firewall_service_desc_http", "firewall", "firewall_service_opt_https_extra", 0, nullptr, kT, nullptr, https_port},
    {"webdav_http", nullptr, 1, "tree", "leaf_webdav", "tree", "leaf_webdav", 0, nullptr, kT, nullptr, webdav_port},
    {"webdavs_https", nullptr, 1, "tree", "leaf_webdav", "firewall", "firewall_service_opt_https", 0, nullptr, kT, nullptr, secure_webdav_port},
    {"nfs", "supportNFS", 1, "firewall", "firewall_service_desc_nfs", "tree", "leaf_nfs", 0, nullptr, kTu, "111,2049,892", nullptr},
    {"cifs", nullptr, 1, "firewall", "firewall_service_desc_smb", "firewall", "firewall_service_opt_smb", kU, "137", kT, "137,138,139,445", nullptr},
    {"afp", nullptr, 1, "firewall", "firewall_service_desc_afp", "network", "apple_subject", 0, nullptr, kT, "548", nullptr},
    {"ftp", nullptr, 1, "firewall", "firewall_service_desc_ftp", "tree", "leaf_ftp", 0, nullptr, kT, nullptr, ftp_ports},
    {"snmp", nullptr, 0, "firewall", "firewall_service_desc_snmp", "tree", "leaf_snmp", 0, nullptr, kU, "161", nullptr},
    {"surveillance_ipcam", nullptr, 0, "firewall", "firewall_service_desc_upnp_msearch", "firewall", "firewall_service_opt_upnp_msearch", 0, nullptr, kU, nullptr, camera_discovery},
    {"mfp", "supportMFP", 0, "firewall", "firewall_service_desc_mfp", "firewall", "firewall_service_opt_mfp", 0, nullptr, kT, nullptr, printers},
    {"iscsitrg", "support_iscsi_target", 1, "tree", "leaf_iscsitrg", "tree", "leaf_iscsitrg", 0, nullptr, kT, "3260,3261,3262", nullptr},
    // These two carry their "opt" key where the others carry "desc", as the
    // texts were laid out.
    {"bonjour", nullptr, 0, "firewall", "firewall_service_opt_bonjour", "firewall", "firewall_service_desc_bonjour", 0, nullptr, kU, "5353", nullptr},
    {"kt42", "mq_kt", 0, "firewall", "firewall_service_opt_kt42", "firewall", "firewall_service_desc_kt42", 0, nullptr, kU, "19999", nullptr},
    {"lpr", nullptr, 0, "firewall", "firewall_service_desc_lpr", "firewall", "firewall_service_opt_lpr", 0, nullptr, kT, "515", nullptr},
    {"ipp", nullptr, 0, "firewall", "firewall_service_desc_ipp", "firewall", "firewall_service_opt_ipp", 0, nullptr, kT, "631", nullptr},
};
// clang-format on

// The text cut to the field, the rest of the field zeroed.
template <size_t N>
void copy_text(char (&dst)[N], const char *src) {
    // A null text is stored as an empty one.
    const char *text = src ? src : "";
    // The field is wiped before `text` is read, so the source must not lie inside `dst`.
    std::memset(dst, 0, N);
    std::memcpy(dst, text, strnlen(text, N - 1));
}

// No key means supported. Otherwise the defaults file must hold the key with "yes"; a key that is
// absent or cannot be read gives 0. An unsupported service is still listed, with its flag at 0.
int supported(const char *key) { return !key || VLIBCFileCheckKeyValue(kDefaults, key, "yes", 1) == 1; }

// Makes a zeroed record with both port lists in place, ready for pushing. Its link is null, so
// `VELMFirewallServiceFree` can release the record by itself until it joins the list.
VELM_FW_SERVICE *new_service() {
    auto *rec = static_cast<VELM_FW_SERVICE *>(std::calloc(1, sizeof(VELM_FW_SERVICE)));
    if (!rec) return nullptr;
    rec->pDstPorts = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    rec->pSrcPorts = VLIBCSzListAlloc(VLIBC_SZLIST_MIN_SIZE);
    if (!rec->pDstPorts || !rec->pSrcPorts) {
        VELMFirewallServiceFree(rec);
        return nullptr;
    }
    return rec;
}

// Fills one direction of a built-in row: fixed text, callback, or neither.
bool fill_ports(const Row &row, bool dst, VELM_FW_SERVICE *rec) {
    const char *fixed = dst ? row.dst_ports : row.src_ports;
    // Only the destination side has a callback.
    PortCallback callback = dst ? row.dst_callback : nullptr;
    VLIBCSzList **list = dst ? &rec->pDstPorts : &rec->pSrcPorts;
    const char *which = dst ? "dst" : "src";
    // Fixed text wins if a row should carry both.
    if (fixed) {
        std::string text(fixed);
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find(',', start);
            if (end == std::string::npos) end = text.size();
            std::string item = text.substr(start, end - start);
            // Fixed port texts must be plain numbers, separated by single commas: "80,443" gives
            // two entries, while "80," has an empty last item and loses the whole row. Ranges come
            // from the callbacks, which do not pass through this test.
            if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) {
                VELM_LOG(LOG_ERR, "illegal ports number, port=%s", item.c_str());
                VELM_LOG(LOG_ERR, "Failed to parse %s ports in firewall services: %s", which, row.id);
                return false;
            }
            if (!push(list, item)) return false;
            start = end + 1;
        }
        return true;
    }
    if (callback) {
        if (!callback(list)) {
            VELM_LOG(LOG_ERR, "Failed to enum %s ports in firewall services: %s", which, row.id);
            return false;
        }
        return (*list)->nItem > 0;  // an empty answer drops the row silently
    }
    VELM_LOG(LOG_ERR, "No specified %s ports in firewall services: %s", which, row.id);
    return false;
}

// Port texts "%d" / "%d-%d" of a registry port list, and its protocol.
bool registry_ports(const VELM_SERVICE_CONF_PORT *ports, int *protocol, VLIBCSzList **list) {
    // A section without ports succeeds, with its list empty and its protocol still 0. Registry
    // services may therefore lack ports on either side, while a built-in row must end up with a
    // destination port.
    if (!ports) return true;
    *protocol = VELMFirewallProtocolCheck(ports->protocol);
    // The protocol is taken from the first entry and stands for the whole list.
    if (*protocol == 0) return false;
    for (const VELM_SERVICE_CONF_PORT *p = ports; p; p = p->pNext) {
        std::string text = std::to_string(p->from);
        if (p->kind == VELM_SERVICE_PORT_RANGE) {
            // The ends are put in order, so a range from 9000 to 8000 becomes "8000-9000".
            int a = p->from < p->to ? p->from : p->to, b = p->from < p->to ? p->to : p->from;
            text = std::to_string(a) + "-" + std::to_string(b);
        }
        if (!push(list, text)) return false;
    }
    return true;
}

}  // namespace

// Returns the protocol unchanged when it lies between the TCP and BOTH constants, else 0. It
// relies on the valid constants forming one unbroken range with 0 outside it.
extern "C" int VELMFirewallProtocolCheck(int protocol) {
    return protocol >= VELM_SERVICE_PROTO_TCP && protocol <= VELM_SERVICE_PROTO_BOTH ? protocol : 0;
}

// Reports ranges as supported in every case, so the callbacks that ask do push theirs.
extern "C" int VELMFirewallIsRangeSupported(void) { return 1; }

// Builds a new list and returns its length. A service that cannot be built is logged or quietly
// left out and the rest continue, so a positive count does not mean that every service is there.
// `*ppList` is overwritten, not added to, and the caller releases the list with
// `VELMFirewallServiceFree`.
extern "C" int VELMFirewallServiceEnum(VELM_FW_SERVICE **ppList) {
    if (!ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VELM_FW_SERVICE *head = nullptr;
    int count = 0;
    auto keep = [&](VELM_FW_SERVICE *rec) {
        // Records go in front, so the list runs backwards: the last registry service comes first
        // and "telnet" last. A search by name therefore meets a registry service before a built-in
        // one of the same name.
        rec->pNext = head;
        head = rec;
        ++count;
    };
    for (const Row &row : kBuiltin) {
        VELM_FW_SERVICE *rec = new_service();
        if (!rec) {
            VELM_LOG(LOG_ERR, "Failed to allocate for service, errno=0x%X", VELMERR_OUT_OF_MEMORY);
            continue;
        }
        copy_text(rec->szName, row.id);
        rec->supported = supported(row.support_key);
        rec->portForward = row.port_forward;
        copy_text(rec->szDescSection, row.desc_section);
        copy_text(rec->szDescKey, row.desc_key);
        copy_text(rec->szTitleSection, row.title_section);
        copy_text(rec->szTitleKey, row.title_key);
        rec->srcProtocol = row.src_protocol;
        rec->dstProtocol = row.dst_protocol;
        // Source ports are filled only when the row has them, as "cifs" does with 137; calling
        // `fill_ports` without them would log an error and lose the row.
        if ((row.src_ports && !fill_ports(row, false, rec)) || !fill_ports(row, true, rec)) {
            // The record has not been linked yet, so this releases it alone and leaves the list as
            // it is.
            VELMFirewallServiceFree(rec);
            continue;
        }
        keep(rec);
    }

    VELM_SERVICE_CONF *files = nullptr;
    // The result is not needed: if `files` stays null, the loop has nothing to do and the built-in
    // services are still returned.
    VELMServiceConfEnum(&files, VELM_SERVICE_CONF_WHERE_BOTH);
    for (VELM_SERVICE_CONF *file = files; file; file = file->pNext) {
        for (VELM_SERVICE_CONF_SECTION *sec = file->pSections; sec; sec = sec->pNext) {
            VELM_FW_SERVICE *rec = new_service();
            if (!rec) {
                VELM_LOG(LOG_ERR, "Failed to allocate for service, errno=0x%X", VELMERR_OUT_OF_MEMORY);
                continue;
            }
            copy_text(rec->szName, sec->szName);
            // The support key belongs to the file, so all of its sections share the answer. An
            // empty key is passed as null, which means supported.
            rec->supported = supported(file->szSupportKey[0] ? file->szSupportKey : nullptr);
            rec->portForward = sec->portForward;
            copy_text(rec->szTitleSection, sec->szTitleSection);
            copy_text(rec->szTitleKey, sec->szTitleKey);
            copy_text(rec->szTitle, sec->szTitle);
            copy_text(rec->szDescSection, sec->szDescSection);
            copy_text(rec->szDescKey, sec->szDescKey);
            copy_text(rec->szDesc, sec->szDesc);
            // A protocol out of range or a failed push on either side drops this section, while
            // its neighbours in the same file are still read.
            if (!registry_ports(sec->pSrcPorts, &rec->srcProtocol, &rec->pSrcPorts)) {
                VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
                VELM_LOG(LOG_ERR, "Failed to parse section [%s] src ports for firewall services, velmerr=" VELM_ERR_FMT,
                         sec->szName, VELM_ERR_ARGS);
                VELMFirewallServiceFree(rec);
                continue;
            }
            if (!registry_ports(sec->pDstPorts, &rec->dstProtocol, &rec->pDstPorts)) {
                VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
                VELM_LOG(LOG_ERR, "Failed to parse section [%s] dst ports for firewall services, velmerr=" VELM_ERR_FMT,
                         sec->szName, VELM_ERR_ARGS);
                VELMFirewallServiceFree(rec);
                continue;
            }
            keep(rec);
        }
    }
    // The records keep their names and texts in fields of their own, so the registry data can go
    // before the list is returned.
    VELMServiceConfFree(files);
    *ppList = head;
    return count;
}

// Finds the first record with exactly this name, upper and lower case being distinct. The result
// still belongs to the list: it must not be released by itself, because `VELMFirewallServiceFree`
// would also take every record after it.
extern "C" VELM_FW_SERVICE *VELMFirewallServiceFind(VELM_FW_SERVICE *pList, const char *szName) {
    if (!pList || !szName) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return nullptr;
    }
    for (; pList; pList = pList->pNext) {
        if (std::strcmp(pList->szName, szName) == 0) return pList;
    }
    return nullptr;
}

extern "C" void VELMFirewallServiceFree(VELM_FW_SERVICE *pList) {
    // Both port lists belong to the record and are released with it.
    velm::free_chain(pList, [](VELM_FW_SERVICE *node) {
        VLIBCSzListFree(node->pDstPorts);
        VLIBCSzListFree(node->pSrcPorts);
    });
}
