// Looking up layer lines: by key or by the space's device, and the scans
// that map a layer device back to its space or a space to one layer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diag.h"
#include "storage/vspace/internal.h"
#include "velm/core/file.h"
#include "velm/storage/space_layer.h"

// Answers questions about the layer file by finding a line and parsing its value into a hash. The
// single lookup holds the shared lock only while it reads and parses its own copy afterwards; the
// two scans share a walker that holds the exclusive lock from the first line to the last. Since
// each of them takes the layer lock itself, none may be called by code already holding it.
VELM_SOURCE_NAME("vspace_layer");

using namespace velm::storage::vspace;

namespace {

// Reads whole lines of any length; false at the end.
bool next_line(FILE *file, std::string &line) {
    line.clear();
    char buf[1024];
    while (fgets(buf, sizeof buf, file) != nullptr) {
        // One fgets returns at most 1023 characters, so a line of 2500 is joined from reads of
        // 1023, 1023 and 454.
        line += buf;
        if (!line.empty() && line.back() == '\n') return true;
    }
    // A last line without a newline still counts; the call after it reads nothing and reports the
    // end.
    return !line.empty();
}

// The value of a "key=\"value\"" line without its quotes and newline.
std::string line_value(const std::string &line, size_t eq) {
    std::string value = line.substr(eq + 1);
    // The newline has to go first, or the closing quote would not be the last character and would
    // stay in the value.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    if (!value.empty() && value.back() == '"') value.pop_back();
    return value;
}

// The line of the space with this device, scanned as the writers lay it out.
int scan_by_device(const char *file, const char *device, std::string &key, std::string &value) {
    FILE *in = fopen(file, "re");
    if (in == nullptr) {
        VELM_LOG(LOG_ERR, "failed to fopen [%s], errno=%m", file);
        return -1;
    }
    std::string line;
    // The trailing comma makes the device match whole: a search for /dev/md1 must not stop at a
    // line for /dev/md10.
    const std::string want = std::string("SPACE:") + device + ",";
    int found = 0;
    while (found == 0 && next_line(in, line)) {
        size_t eq = line.find("=\"");
        if (eq == std::string::npos) continue;
        std::string_view rest(line);
        rest.remove_prefix(eq + 2);
        if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
        // A line without its closing quote is passed over, so a line cut short is never returned
        // as a match.
        if (rest.empty() || rest.back() != '"' || rest.find(want) == std::string_view::npos) continue;
        key = line.substr(0, eq);
        value = std::string(rest.substr(0, rest.size() - 1));
        found = 1;
    }
    fclose(in);
    return found;
}

}  // namespace

// A key takes precedence over a space when the search has both. On success the hash also receives
// the line's key as UUID, next to the layers from its value.
extern "C" int VELMVirtualSpaceLayerGet(const char *szFile, const VIRTUAL_SPACE_LAYER_SEARCH *pSearch,
                                        VLIBCSzHash **ppHash, VIRTUAL_SPACE_LAYER_ENTRY **ppList) {
    if (szFile == nullptr || pSearch == nullptr || (pSearch->szKey == nullptr && pSearch->pSpace == nullptr) ||
        (ppHash != nullptr && *ppHash == nullptr)) {
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // Checked ahead of the lock, so a missing file is reported as not found without creating or
    // waiting for the lock file.
    if (access(szFile, F_OK) != 0) return VLIBC_FAIL(VELMERR_NOT_FOUND);
    FILE *lock = nullptr;
    if (VELMVirtualSpaceLayerLock(VSPACE_LAYER_LOCK_SHARED, &lock) < 0) return VLIBC_FAIL(VELMERR_LOCK);
    std::string key, value;
    int rc = 0;
    if (pSearch->szKey != nullptr) {
        char buf[1024];
        int got = VLIBCFileGetKeyValue(szFile, pSearch->szKey, buf, sizeof buf, 0);
        if (got > 0) {
            key = pSearch->szKey;
            value = buf;
        } else if (got == 0 || VLIBCErrGet() == VELMERR_OPEN) {
            VLIBC_ERR_SET(VELMERR_NOT_FOUND);
            rc = -1;
        } else {
            VELM_LOG(LOG_ERR, "failed to get key (%s) from %s. " VELM_ERR_FMT, pSearch->szKey, szFile, VELM_ERR_ARGS);
            rc = -1;
        }
    } else {
        int found = scan_by_device(szFile, pSearch->pSpace->szDevice, key, value);
        // The scan returns 0 for no match and -1 when the file could not be opened; both fail the
        // call, but only the first is reported as not found.
        if (found == 0) VLIBC_ERR_SET(VELMERR_NOT_FOUND);
        if (found <= 0) rc = -1;
    }
    VELMVirtualSpaceLayerUnlock(&lock);
    if (rc < 0) return -1;
    // A damaged line would parse into a partial hash; a layer operation
    // writing it back would silently drop the layers after the damage.
    for (std::string_view rest = value; !rest.empty();) {
        size_t comma = rest.find(',');
        if (rest.substr(0, comma).find(':') == std::string_view::npos) {
            VELM_LOG(LOG_ERR, "bad entry [%s]", value.c_str());
            // Returning here leaves the caller's hash untouched, as nothing has been put into it
            // yet.
            return VLIBC_FAIL(VELMERR_FORMAT);
        }
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    if (ppHash != nullptr) VLIBCSzHashSetValue(ppHash, "UUID", key.c_str());
    return VELMVirtualSpaceLayerEntryParse(value.c_str(), ppHash, ppList);
}

namespace {

// Walks the lines of the layer file under the exclusive lock, each parsed
// into `hash`; `visit` returns 1 to stop with success, -1 to stop with
// failure, 0 to go on. 0 when the end was reached.
template <typename Visit>
int walk_lines(Visit visit) {
    // One hash serves all lines and is released on each return path by its owner.
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    FILE *lock = nullptr;
    // Opened for reading, so the matching close releases the lock without making an archive copy.
    // The visitor runs with the lock held and must not call anything that takes it again.
    FILE *in = VELMVirtualSpaceLayerOpen(&lock, "r");
    if (in == nullptr) return VLIBC_FAIL(VELMERR_OPERATION);
    std::string line;
    int rc = 0;
    while (rc == 0 && next_line(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string entry = line_value(line, eq);
        // The parser only adds entries; without this, a layer of the previous space could appear
        // to belong to the next one.
        VLIBCSzHashClear(hash.get());
        int parsed = VELMVirtualSpaceLayerEntryParse(entry.c_str(), hash.addr(), nullptr);
        rc = visit(entry, parsed, hash.get());
    }
    VELMVirtualSpaceLayerClose(in, &lock);
    return rc;
}

}  // namespace

// Compares the device with each value in a line, SPACE and REFERENCE included, so a space's own
// device also maps to itself. The first matching line wins.
extern "C" int VELMVirtualSpaceLayerSpacepathGet(const char *szDevice, char *szBuf, int cbBuf) {
    if (szDevice == nullptr || szBuf == nullptr || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int rc = walk_lines([&](const std::string &entry, int parsed, VLIBCSzHash *hash) {
        if (parsed < 0) {
            VELM_LOG(LOG_ERR, "failed to parse config entry: [%s] " VELM_ERR_FMT, entry.c_str(), VELM_ERR_ARGS);
            // A line that fails to parse is skipped, so it does not hide a match further down.
            return 0;
        }
        velm::SzListOwner keys(VLIBCSzListAlloc(1024));
        if (!keys) return -1;
        VLIBCSzHashEnumKey(hash, keys.addr());
        for (int i = 0; i < keys->nItem; ++i) {
            const char *value = VLIBCSzHashGetValue(hash, VLIBCSzListGet(keys.get(), i));
            if (value == nullptr || strcmp(value, szDevice) != 0) continue;
            const char *space = VLIBCSzHashGetValue(hash, "SPACE");
            snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", space ? space : "");
            return 1;
        }
        return 0;
    });
    // Only a walk that reached the end sets this error; a walk that stopped on a failure keeps the
    // one already set.
    if (rc == 0) VLIBC_ERR_SET(VELMERR_NO_DEVICE);
    return rc == 1 ? 0 : -1;
}

// Here szKey is compared with the REFERENCE value inside the line, not with the key before the
// equals sign as in the lookup by key. Unlike the device scan, a line that fails to parse ends the
// search.
extern "C" int VELMVirtualSpaceLayerPathGet(int type, const VIRTUAL_SPACE_LAYER_SEARCH *pSearch, char *szBuf,
                                            int cbBuf) {
    if (pSearch == nullptr || szBuf == nullptr || cbBuf <= 0) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    const char *layer = VELMVirtualSpaceImplementNameGet(type);
    if (layer == nullptr) {
        VELM_LOG(LOG_ERR, "Unknown vspace type: %d ", type);
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    const char *match_name = pSearch->szKey != nullptr ? "REFERENCE" : "SPACE";
    const char *match_value = pSearch->szKey != nullptr    ? pSearch->szKey
                              : pSearch->pSpace != nullptr ? pSearch->pSpace->szDevice
                                                           : nullptr;
    if (match_value == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    int rc = walk_lines([&](const std::string &entry, int parsed, VLIBCSzHash *hash) {
        if (parsed < 0) {
            VELM_LOG(LOG_ERR, "failed to parse config entry: [%s] " VELM_ERR_FMT, entry.c_str(), VELM_ERR_ARGS);
            return VLIBC_FAIL(VELMERR_EXEC);
        }
        const char *value = VLIBCSzHashGetValue(hash, match_name);
        if (value == nullptr || strcmp(value, match_value) != 0) return 0;
        const char *device = VLIBCSzHashGetValue(hash, layer);
        // The space was found but has no such layer, so the walk stops with not found; no device
        // is the error when no line matched the space.
        if (device == nullptr) return VLIBC_FAIL(VELMERR_NOT_FOUND);
        snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", device);
        return 1;
    });
    if (rc == 0) VLIBC_ERR_SET(VELMERR_NO_DEVICE);
    return rc == 1 ? 0 : -1;
}
