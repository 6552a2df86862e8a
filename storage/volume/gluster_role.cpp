/*
 * Answers from the configuration files which GlusterFS roles this machine has and whether a volume
 * is taken by a brick. The role is read as a number, tested as a bit mask, and the volume check
 * builds on that test. Throughout, a negative result is a failure and 0 means no, so callers must
 * tell the two apart.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "velm/core/file.h"
#include "velm/storage/volume.h"
#include "velm/storage/volume_mount.h"

VELM_SOURCE_NAME("gluster_role");

extern "C" int VELMGlusterConfGet(const char *szKey, char *szBuf, int cbBuf) {
    if (!szKey) {
        VELM_LOG(LOG_ERR, "Bad Parameter");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Having no configuration file counts as having no key, not as an error.
    if (!VLIBCFileIsRegular(VELM_GLUSTER_CONF)) return 0;
    if (szBuf && cbBuf > 0) std::memset(szBuf, 0, size_t(cbBuf));
    return VLIBCFileGetKeyValue(VELM_GLUSTER_CONF, szKey, szBuf, cbBuf, 0);
}

extern "C" int VELMGlusterRoleGet(void) {
    if (VLIBCFileCheckKeyValue("/etc/velminfo.conf", "join_qrv_ywk", "yes", 0) != 1) return 0;
    char id[64];
    int ret = VELMGlusterConfGet("gluster_id", id, sizeof id);
    if (ret < 1) return ret;
    char role[8];
    ret = VELMGlusterConfGet("role", role, sizeof role);
    if (ret < 1) return ret;
    char *end = nullptr;
    const long value = std::strtol(role, &end, 10);
    // The whole text must be a number from 1 to 15: "3" gives 3, while "3x", "16" and an empty
    // text give 0, no role.
    if (end == role || *end != '\0' || value < 1 || value > 15) return 0;
    return int(value);
}

extern "C" int VELMGlusterRoleCheck(int mask) {
    const int role = VELMGlusterRoleGet();
    if (role < 1) return role;
    // Any shared bit is enough: role 3 with mask 2 gives 1, with mask 4 gives 0.
    return (role & mask) ? 1 : 0;
}

extern "C" int VELMGlusterIsStorageNode(void) { return VELMGlusterRoleCheck(VELM_GLUSTER_ROLE_STORAGE); }

extern "C" int VELMVolumeIsUsedByGlusterfs(const char *szPath) {
    if (!szPath) {
        VELM_LOG(LOG_ERR, "Bad Parameter.");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const int storage = VELMGlusterIsStorageNode();
    if (storage < 0) {
        VELM_LOG(LOG_ERR, "Failed to check storage node of glusterservice.");
        return storage;
    }
    if (storage == 0) return 0;
    int parsed[2] = {0, 0};
    if (VELMVolumePathParse(szPath, parsed) != 1) {
        // Unknown ground: better kept from other uses than handed out.
        VELM_LOG(LOG_ERR, "Fail to parse volume path of [%s]", szPath);
        return 1;
    }
    // Bricks are looked for on internal volumes only, as "/volume2/@brick" for volume 2.
    if (parsed[1] != VOLUME_KIND_INTERNAL) return 0;
    const std::string brick = "/volume" + std::to_string(parsed[0]) + "/@brick";
    return VLIBCFileCheckDir(brick.c_str()) ? 1 : 0;
}
