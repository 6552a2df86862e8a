// Port texts of the registry ("5000,5001:5003/tcp"), the protocol table and
// the port and section records.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/chain.h"
#include "common/diag.h"
#include "internal.h"

// Turns port texts into lists of port records and back, and builds, copies and frees such records.
// VELMServiceConfPortsGet splits a text at the slash, leaves the protocols to
// VELMServiceConfProtocolParse and checks each number before it makes a node;
// VELMServiceConfPortsToStr goes the other way. The two Compose functions put copies in front of a
// list, so callers keep what they passed in. The Free functions follow ownership downwards, from
// service to section to ports.
VELM_SOURCE_NAME("service_conf");

using velm::service::copy_text;
using velm::service::split;
using velm::service::trim;

namespace {

struct ProtocolRow {
    int bit;
    const char *name;
};
// The row order shows outside: it fixes the row numbers of the getters below and the order of the
// names in "tcp,udp".
constexpr ProtocolRow kProtocols[] = {{VELM_SERVICE_PROTO_TCP, "tcp"}, {VELM_SERVICE_PROTO_UDP, "udp"}};
constexpr int kProtocolRows = sizeof(kProtocols) / sizeof(kProtocols[0]);

VELM_SERVICE_CONF_PORT *new_port(int direction, int kind, int protocol, int from, int to) {
    auto *node = static_cast<VELM_SERVICE_CONF_PORT *>(std::calloc(1, sizeof(VELM_SERVICE_CONF_PORT)));
    if (!node) return nullptr;
    node->direction = direction;
    node->kind = kind;
    node->protocol = protocol;
    node->from = from;
    node->to = to;
    return node;
}

}  // namespace

// Accepts 0 to 65535 in plain digits, leading zeros included. A sign, a blank, null and empty text
// all give 0, so a text that passes can go straight to atoi.
extern "C" int VELMServiceConfIsPortValid(const char *szText) {
    if (!szText || !*szText) return 0;
    long value = 0;
    for (const char *p = szText; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + (*p - '0');
        // Stopping at the first value past 65535 also keeps a long run of digits from overflowing
        // value.
        if (value >= 65536) return 0;
    }
    return 1;
}

extern "C" int VELMServiceConfProtocolParse(const char *szText) {
    // Blank text stands for both protocols, which is how a port text without a slash comes to
    // cover TCP and UDP.
    if (!szText || trim(szText).empty()) return VELM_SERVICE_PROTO_BOTH;
    int bits = 0;
    for (const std::string &word : split(velm::service::lower(szText), ",")) {
        if (word == "tcp") {
            bits |= VELM_SERVICE_PROTO_TCP;
        } else if (word == "udp") {
            bits |= VELM_SERVICE_PROTO_UDP;
        } else {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            VELM_LOG(LOG_ERR,
                     "protocol format error (%s)! It should be \"tcp\" or \"udp\" or \"tcp,udp\", "
                     "velmerr=" VELM_ERR_FMT,
                     szText, VELM_ERR_ARGS);
            return -1;
        }
    }
    if (bits == 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    return bits;
}

// *ppList must be null on entry and is set only on success. Nodes are put in front, so the list
// runs backwards: "5000,5001:5003/tcp" gives 5001:5003 and then 5000, both with the TCP bit. A
// range is kept as written, even with the larger number first.
extern "C" int VELMServiceConfPortsGet(const char *szText, int direction, VELM_SERVICE_CONF_PORT **ppList) {
    if (!szText || !ppList || *ppList || (direction != VELM_SERVICE_PORT_SRC && direction != VELM_SERVICE_PORT_DST)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    std::string_view text(szText);
    size_t slash = text.find('/');
    std::string ports(trim(text.substr(0, slash)));
    std::string protocols(slash == std::string_view::npos ? "" : trim(text.substr(slash + 1)));
    int bits = VELMServiceConfProtocolParse(protocols.c_str());
    if (bits < 0) return -1;

    VELM_SERVICE_CONF_PORT *head = nullptr;
    auto fail = [&head](int code) {
        VELMServiceConfPortFree(head);
        return VLIBC_FAIL(code);
    };
    for (const std::string &item : split(ports, ",")) {
        size_t colon = item.find(':');
        std::string first(trim(std::string_view(item).substr(0, colon)));
        std::string last = colon == std::string::npos ? first : std::string(trim(std::string_view(item).substr(colon + 1)));
        for (const std::string *number : {&first, &last}) {
            if (!VELMServiceConfIsPortValid(number->c_str())) {
                VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
                VELM_LOG(LOG_ERR, "illegal ports number, port=%s, velmerr=" VELM_ERR_FMT, number->c_str(), VELM_ERR_ARGS);
                VELMServiceConfPortFree(head);
                return -1;
            }
        }
        VELM_SERVICE_CONF_PORT *node =
            new_port(direction, colon == std::string::npos ? VELM_SERVICE_PORT_SINGLE : VELM_SERVICE_PORT_RANGE, bits,
                     std::atoi(first.c_str()), std::atoi(last.c_str()));
        if (!node) return fail(VELMERR_OUT_OF_MEMORY);
        node->pNext = head;
        head = node;
    }
    // A text such as "/tcp" names no port and is refused rather than returned as an empty list.
    if (!head) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    *ppList = head;
    return 0;
}

// Writes the nodes in list order and one protocol text for them all, which is why a node with
// another protocol is refused. Both buffers are filled only once both texts are known to fit, so a
// failure leaves them unchanged.
extern "C" int VELMServiceConfPortsToStr(const VELM_SERVICE_CONF_PORT *pList, char *szPorts, int cbPorts,
                                         char *szProtocols, int cbProtocols) {
    if (!pList || !szPorts || !szProtocols || cbPorts <= 0 || cbProtocols <= 0 ||
        !(pList->protocol & VELM_SERVICE_PROTO_BOTH)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    std::string ports;
    for (const VELM_SERVICE_CONF_PORT *node = pList; node; node = node->pNext) {
        if (node->protocol != pList->protocol) {
            VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
            VELM_LOG(LOG_ERR, "Different protocol in port linked list" VELM_ERR_FMT, VELM_ERR_ARGS);
            return -1;
        }
        if (!ports.empty()) ports += ',';
        if (node->kind == VELM_SERVICE_PORT_RANGE) {
            // The ends may be stored in either order: 5003 and 5001 are written as "5001:5003".
            int a = node->from < node->to ? node->from : node->to;
            int b = node->from < node->to ? node->to : node->from;
            ports += std::to_string(a) + ":" + std::to_string(b);
        } else {
            ports += std::to_string(node->from);
        }
    }
    std::string protocols;
    for (const ProtocolRow &row : kProtocols) {
        if (!(pList->protocol & row.bit)) continue;
        if (!protocols.empty()) protocols += ',';
        protocols += row.name;
    }
    // The added 1 is for the closing zero, so "tcp,udp" needs 8 bytes.
    if (ports.size() + 1 > static_cast<size_t>(cbPorts) || protocols.size() + 1 > static_cast<size_t>(cbProtocols)) {
        VLIBC_ERR_SET(VELMERR_SERVICE_TEXT_LONG);
        VELM_LOG(LOG_ERR, "input array too small" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    std::memcpy(szPorts, ports.c_str(), ports.size() + 1);
    std::memcpy(szProtocols, protocols.c_str(), protocols.size() + 1);
    return 0;
}

extern "C" int VELMServiceConfProtocolTableCount(void) { return kProtocolRows; }

extern "C" int VELMServiceConfProtocolBitGet(int row, int *pBit) {
    if (row < 0 || row >= kProtocolRows || !pBit) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    *pBit = kProtocols[row].bit;
    return 0;
}

extern "C" int VELMServiceConfProtocolNameGet(int row, char *szBuf, int cbBuf) {
    if (row < 0 || row >= kProtocolRows || !szBuf || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    size_t len = std::strlen(kProtocols[row].name);
    if (len + 1 > static_cast<size_t>(cbBuf)) return VLIBC_FAIL(VELMERR_SERVICE_TEXT_LONG);
    std::memcpy(szBuf, kProtocols[row].name, len + 1);
    return 0;
}

// Puts a checked copy of one record in front of the list, which may already hold nodes and stays
// as it was on failure. Unlike VELMServiceConfPortsGet, it refuses a range whose end lies below
// its start. The record's own pNext is not followed.
extern "C" int VELMServiceComposePortInfo(const VELM_SERVICE_CONF_PORT *pPort, VELM_SERVICE_CONF_PORT **ppList) {
    if (!pPort || !ppList || (pPort->direction != 0 && pPort->direction != 1) || (pPort->kind != 0 && pPort->kind != 1) ||
        !(pPort->protocol & VELM_SERVICE_PROTO_BOTH) || (pPort->kind == VELM_SERVICE_PORT_RANGE && pPort->to < pPort->from)) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        VELM_LOG(LOG_ERR, "Bad Parameters!" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    VELM_SERVICE_CONF_PORT *node = new_port(pPort->direction, pPort->kind, pPort->protocol, pPort->from, pPort->to);
    if (!node) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        VELM_LOG(LOG_ERR, "Failed to allocate VELM_SERVICE_CONF_PORT! " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    node->pNext = *ppList;
    *ppList = node;
    return 0;
}

namespace {

// A copy of the list in the same order; false when out of memory.
bool copy_ports(const VELM_SERVICE_CONF_PORT *src, VELM_SERVICE_CONF_PORT **out) {
    *out = nullptr;
    // tail is the link to fill next, so each node goes to the end without walking the copy again.
    VELM_SERVICE_CONF_PORT **tail = out;
    for (; src; src = src->pNext) {
        *tail = new_port(src->direction, src->kind, src->protocol, src->from, src->to);
        if (!*tail) {
            // *out must not keep the freed pointer, because the caller then frees the whole
            // section along with its port lists.
            VELMServiceConfPortFree(*out);
            *out = nullptr;
            return false;
        }
        tail = &(*tail)->pNext;
    }
    return true;
}

}  // namespace

// Makes a deep copy of one section, ports included, and ignores the sections chained behind it.
// The copy joins ppList only when it is complete, so a failure leaves that list alone.
extern "C" int VELMServiceComposeSectionInfo(const VELM_SERVICE_CONF_SECTION *pSection,
                                             VELM_SERVICE_CONF_SECTION **ppList) {
    if (!pSection || !ppList) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    auto *copy = static_cast<VELM_SERVICE_CONF_SECTION *>(std::calloc(1, sizeof(VELM_SERVICE_CONF_SECTION)));
    if (!copy) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        VELM_LOG(LOG_ERR, "Failed to allocate VELM_SERVICE_CONF_SECTION! " VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    copy_text(copy->szName, pSection->szName);
    copy_text(copy->szTitleSection, pSection->szTitleSection);
    copy_text(copy->szTitleKey, pSection->szTitleKey);
    copy_text(copy->szTitle, pSection->szTitle);
    copy_text(copy->szDescSection, pSection->szDescSection);
    copy_text(copy->szDescKey, pSection->szDescKey);
    copy_text(copy->szDesc, pSection->szDesc);
    copy->portForward = pSection->portForward;
    // calloc left both list pointers null, so if the source ports fail, the destination list that
    // was not tried is still null when the section is freed.
    if (!copy_ports(pSection->pSrcPorts, &copy->pSrcPorts) || !copy_ports(pSection->pDstPorts, &copy->pDstPorts)) {
        VELMServiceConfSectionFree(copy);
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        VELM_LOG(LOG_ERR, "Failed to allocate for service, velmerr=" VELM_ERR_FMT, VELM_ERR_ARGS);
        return -1;
    }
    copy->pNext = *ppList;
    *ppList = copy;
    return 0;
}

extern "C" void VELMServiceConfPortFree(VELM_SERVICE_CONF_PORT *pList) {
    velm::free_chain(pList);
}

// The lambda releases the two port lists a section owns; freeing the section alone would leak
// them.
extern "C" void VELMServiceConfSectionFree(VELM_SERVICE_CONF_SECTION *pList) {
    velm::free_chain(pList, [](VELM_SERVICE_CONF_SECTION *node) {
        VELMServiceConfPortFree(node->pSrcPorts);
        VELMServiceConfPortFree(node->pDstPorts);
    });
}

extern "C" void VELMServiceConfFree(VELM_SERVICE_CONF *pList) {
    velm::free_chain(pList, [](VELM_SERVICE_CONF *node) { VELMServiceConfSectionFree(node->pSections); });
}
