/*
 * Writes a service section for UDP port 69 to the service port registry and asks for a firewall
 * restart with it. The data is built in stages: a port description is composed into a list, the
 * list goes into a section description, and the composed section is stored under the file and
 * section names given in a request. The composed list and section are both released here.
 */
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "common/diag.h"
#include "velm/migration.h"
#include "velm/services/serviceconf.h"

VELM_SOURCE_NAME("updater_lib");

namespace {
constexpr char kDir[] = "/usr/velm/etc/services.d/";
constexpr char kFile[] = "velm_tftpsys.sc";
constexpr char kSection[] = "TFTP";
}  // namespace

// The TFTP service joins the service port registry.
extern "C" int UpdateTftpFirewall(void) {
    // Only root writes the registry.
    if (mkdir(kDir, 0755) != 0 && errno != EEXIST) VELM_LOG(LOG_ERR, "failed to mkdir %s", kDir);

    VELM_SERVICE_CONF_PORT port{};
    port.direction = VELM_SERVICE_PORT_DST;
    port.kind = VELM_SERVICE_PORT_SINGLE;
    port.protocol = VELM_SERVICE_PROTO_UDP;
    port.from = 69;
    VELM_SERVICE_CONF_PORT *ports = nullptr;
    if (VELMServiceComposePortInfo(&port, &ports) != 0) return -1;

    VELM_SERVICE_CONF_SECTION want{};
    std::strcpy(want.szName, kSection);
    std::strcpy(want.szTitle, "TFTP");
    std::strcpy(want.szTitleSection, "firewall");
    std::strcpy(want.szTitleKey, "firewall_service_opt_tftp");
    std::strcpy(want.szDesc, "TFTP");
    std::strcpy(want.szDescSection, "firewall");
    std::strcpy(want.szDescKey, "firewall_service_desc_tftp");
    want.portForward = 1;
    want.pDstPorts = ports;
    VELM_SERVICE_CONF_SECTION *section = nullptr;
    int composed = VELMServiceComposeSectionInfo(&want, &section);
    // Freed before the result is checked, so that the failure path releases it too. want.pDstPorts
    // dangles from here on, so want must not be used again.
    VELMServiceConfPortFree(ports);
    if (composed != 0) return -1;

    VELM_SERVICE_CONF_REQ req{};
    req.action = VELM_SERVICE_CONF_ACTION_NONE;
    req.restartFlags = VELM_SERVICE_CONF_RESTART_FIREWALL;
    req.operation = VELM_SERVICE_CONF_OP_WRITE;
    req.targets = VELM_SERVICE_CONF_TARGET_FILE;
    std::strcpy(req.szFileName, kFile);
    std::strcpy(req.szSectionName, kSection);
    req.fileKind = VELM_SERVICE_CONF_KIND_SYS;
    // The result is kept in a variable because the section has to be freed on success and on
    // failure before the step returns.
    int result = VELMServiceConfSectionSet(&req, section);
    if (result != 0) VELM_LOG(LOG_ERR, "set section fail! (%s, %s)\n", kFile, std::strerror(errno));
    VELMServiceConfSectionFree(section);
    return result == 0 ? 0 : -1;
}
