// Ports in use (the kernel's socket tables) and the web server's user
// virtual hosts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/chain.h"
#include "common/diag.h"
#include "common/owners.h"
#include "internal.h"

// Reads the kernel's socket tables for ports in use, and the web server's configuration files for
// Listen ports or whole virtual host records. The two port readers fill an array whose size the
// caller states, while VELMVHostInfoFileGet builds a heap list that the caller gives back through
// VELMVHostInfoFree. VELMVHostInfoGet runs it over the plain and the SSL file and joins the
// results.
VELM_SOURCE_NAME("port_in_use");

using velm::service::copy_text;
using velm::service::trim;

// pCount holds the capacity on entry and the number of distinct ports on return; ports past the
// capacity are dropped without an error. A table that cannot be opened is logged and passed over,
// so 0 does not prove that both were read. A protocol other than TCP selects the UDP tables.
extern "C" int VELMNetGetPortUsedInRange(int *pPorts, int *pCount, int first, int last, int protocol) {
    if (!pPorts || !pCount || *pCount < 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const int capacity = *pCount;
    int found = 0;
    const char *tables[2] = {"/proc/net/tcp", "/proc/net/tcp6"};
    if (protocol != VELM_SERVICE_PROTO_TCP) {
        tables[0] = "/proc/net/udp";
        tables[1] = "/proc/net/udp6";
    }
    for (const char *table : tables) {
        velm::UniqueFile in(std::fopen(table, "re"));
        if (!in) {
            VELM_LOG(LOG_ERR, "Fail to open [%s], errno=[%d/%m]", table, errno);
            continue;
        }
        char line[1024];
        while (std::fgets(line, sizeof(line), in.get())) {
            unsigned port = 0;
            // Skips the row number and the local address and takes the hexadecimal port behind it:
            // "0: 0100007F:1F90" gives 0x1F90, which is 8080. The heading line does not match and
            // is passed over. The socket's state is not looked at, so the local port of an
            // established connection counts like a listening one.
            if (std::sscanf(line, "%*d: %*64[0-9A-Fa-f]:%X", &port) != 1) continue;
            if (static_cast<int>(port) < first || static_cast<int>(port) > last) continue;
            bool known = false;
            for (int i = 0; i < found && !known; ++i) known = pPorts[i] == static_cast<int>(port);
            if (!known && found < capacity) pPorts[found++] = static_cast<int>(port);
        }
    }
    *pCount = found;
    return 0;
}

// Returns the number of ports stored, 0 when the file cannot be opened, and -1 when it has more
// Listen lines than capacity. check_sockets therefore treats an absent file as one without ports.
extern "C" int VELMVHostPortGet(const char *szFile, int *pPorts, int capacity) {
    if (!szFile || !pPorts || capacity <= 0) {
        VELM_LOG(LOG_ERR, "Bad parameter!!");
        return -1;
    }
    velm::UniqueFile in(std::fopen(szFile, "re"));
    if (!in) {
        VELM_LOG(LOG_ERR, "Fail to open [%s] file. errno=%d/%m", szFile, errno);
        return 0;
    }
    int count = 0;
    char buf[1024];
    while (std::fgets(buf, sizeof(buf), in.get())) {
        std::string line(trim(buf));
        if (line.rfind("Listen", 0) != 0) continue;
        size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos) {
            VELM_LOG(LOG_ERR, "The line format is wrong!! szLine=%s.", line.c_str());
            VELM_LOG(LOG_ERR, "Failed to parse value in the virtual host file [%s], szBuf=[%s]", szFile, line.c_str());
            continue;
        }
        if (count >= capacity) {
            VELM_LOG(LOG_ERR, "The number of virtual host port is greater than %d!!", capacity);
            return -1;
        }
        pPorts[count++] = std::atoi(line.c_str() + blank + 1);
    }
    return count;
}

// Gathers the records in a private list and hands them over only at the end, so ppList stays as it
// was on failure. A file that cannot be opened is a failure here, unlike in VELMVHostPortGet.
extern "C" int VELMVHostInfoFileGet(const char *szFile, int kind, VELM_VHOST_INFO **ppList) {
    if (!szFile || !ppList || (kind != VELM_VHOST_HTTP && kind != VELM_VHOST_HTTPS)) {
        VELM_LOG(LOG_ERR, "Bad parameters!!");
        return -1;
    }
    velm::UniqueFile in(std::fopen(szFile, "re"));
    if (!in) {
        VELM_LOG(LOG_ERR, "Fail to open [%s] file. errno=%d/%m", szFile, errno);
        return -1;
    }
    VELM_VHOST_INFO *result = nullptr;
    VELM_VHOST_INFO *open = nullptr;  // the record of the open section
    bool in_section = false, skipping = false;
    int count = 0;
    auto fail = [&]() {
        VELMVHostInfoFree(result);
        VELMVHostInfoFree(open);
        return -1;
    };
    char buf[4096];
    while (std::fgets(buf, sizeof(buf), in.get())) {
        std::string line(trim(buf));
        if (line.empty() || line[0] == '#' || line.rfind("Listen", 0) == 0 || line.rfind("NameVirtualHost", 0) == 0) {
            continue;
        }
        auto value_of = [&line]() {
            size_t blank = line.find_first_of(" \t");
            return blank == std::string::npos ? std::string() : std::string(trim(std::string_view(line).substr(blank + 1)));
        };
        if (line.rfind("<VirtualHost", 0) == 0) {
            size_t colon = line.find(':');
            // "<VirtualHost *>" names no port: a format error like any other.
            if (in_section || colon == std::string::npos || line.back() != '>') {
                VLIBC_ERR_SET(VELMERR_FORMAT);
                VELM_LOG(LOG_ERR, "VHost wrong format!" VELM_ERR_FMT, VELM_ERR_ARGS);
                return fail();
            }
            open = static_cast<VELM_VHOST_INFO *>(std::calloc(1, sizeof(VELM_VHOST_INFO)));
            if (!open) return fail();
            open->kind = kind;
            // The port is the text between the colon and the final '>': "<VirtualHost *:8080>" has
            // 20 characters with the colon at index 14, so 4 characters are read from index 15.
            open->port = std::atoi(line.substr(colon + 1, line.size() - colon - 2).c_str());
            in_section = true;
            skipping = false;
        } else if (line.rfind("ServerName", 0) == 0 || line.rfind("DocumentRoot", 0) == 0) {
            if (!in_section) {
                VELM_LOG(LOG_ERR, "VHost wrong format: section not start with \"<VirtualHost\"");
                return fail();
            }
            if (skipping) continue;
            std::string value = value_of();
            if (line[0] == 'S') {
                // A wildcard name drops the whole section. open is null from here on, so skipping
                // must keep later ServerName and DocumentRoot lines from writing through it.
                if (!value.empty() && value[0] == '*') {
                    VELMVHostInfoFree(open);
                    open = nullptr;
                    skipping = true;
                    continue;
                }
                copy_text(open->szServerName, value.substr(0, value.find(':')));
            } else {
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                // The path is stored without its leading slash: "/web/site" becomes "web/site".
                size_t slash = value.find('/');
                if (slash == std::string::npos) {
                    VELM_LOG(LOG_ERR, "The format of virtual host configure file[%s] is wrong!! szBuf=%s", szFile,
                             line.c_str());
                    return fail();
                }
                copy_text(open->szDocumentRoot, value.substr(slash + 1));
            }
        } else if (line == "</VirtualHost>") {
            if (!in_section) {
                VLIBC_ERR_SET(VELMERR_FORMAT);
                VELM_LOG(LOG_ERR, "VHost wrong format!" VELM_ERR_FMT, VELM_ERR_ARGS);
                return fail();
            }
            // Both fields must be filled, so a section that lacks one, or whose root is just "/",
            // is left out and not counted.
            if (open && open->szServerName[0] && open->szDocumentRoot[0]) {
                velm::append_to_chain(&result, open);
                ++count;
            } else {
                VELMVHostInfoFree(open);
            }
            // The record is freed or belongs to result by now; keeping the pointer would free it a
            // second time.
            open = nullptr;
            in_section = false;
        }
    }
    // A section still open at the end of the file is discarded without an error.
    VELMVHostInfoFree(open);
    velm::append_to_chain(ppList, result);
    return count;
}

// Both files must open, or the call fails and frees what the first one gave. Plain hosts come
// before SSL hosts. The result replaces *ppList, whereas VELMVHostInfoFileGet appends to it.
extern "C" int VELMVHostInfoGet(VELM_VHOST_INFO **ppList) {
    if (!ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VELM_VHOST_INFO *plain = nullptr, *secure = nullptr;
    int a = VELMVHostInfoFileGet(VELM_VHOST_CONF_FILE, VELM_VHOST_HTTP, &plain);
    if (a < 0) return -1;
    int b = VELMVHostInfoFileGet(VELM_VHOST_SSL_CONF_FILE, VELM_VHOST_HTTPS, &secure);
    if (b < 0) {
        VELMVHostInfoFree(plain);
        return -1;
    }
    velm::append_to_chain(&plain, secure);
    *ppList = plain;
    return a + b;
}

extern "C" void VELMVHostInfoFree(VELM_VHOST_INFO *pList) {
    velm::free_chain(pList);
}
