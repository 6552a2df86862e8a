// Reading the space map back into space records. libxml2 parses the file
// and hands each element to the handlers below as it goes (no document
// tree is built: a map is read on every enumeration).
#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_map_file_parse");

using namespace velm::storage::space;

namespace {

struct Attr {
    std::string_view name;
    std::string value;  // escapes undone by the parser
};
using Attrs = std::vector<Attr>;

// A "raid" element into the list; false (and nothing added) for a bad one.
bool add_raid(const Attrs &attrs, RAID_LIST **list) {
    RAID_INFO *info = VELMRaidInfoAlloc();
    if (info == nullptr) return false;
    bool ok = true;
    for (const auto &a : attrs) {
        if (a.name == "path") {
            copy_text(info->szPath, a.value);
            info->mdNum = path_number(a.value.c_str(), "/dev/md");
        } else if (a.name == "uuid") {
            copy_text(info->szUuid, a.value);
        } else if (a.name == "level") {
            info->level = velm::storage::raid_level_at_start(a.value);
            if (info->level < 0) {
                VELM_LOG(LOG_ERR, "bad parameters: raid_level='%s'", a.value.c_str());
                info->level = 0;
            }
        } else if (a.name == "version") {
            // Kept so that a map dumped while the array cannot be read
            // writes the version it had.
            int major = 0, minor = 0;
            if (sscanf(a.value.c_str(), "%d.%d", &major, &minor) == 2) {
                info->metaMajor = major;
                info->metaMinor = minor;
            }
        } else {
            VELM_LOG(LOG_ERR, "Unknown attr: '%s'", std::string(a.name).c_str());
            ok = false;
            break;
        }
    }
    if (!ok || !raid_list_append(list, info)) {
        VELM_LOG(LOG_ERR, "Failed to push RAID: '%s'", info->szPath);
        VELMRaidInfoFree(info);
        return false;
    }
    return true;
}

// An "lvm" element: the space's volume group, or nothing for a bad one.
bool parse_lvm(const Attrs &attrs, SPACE_INFO *space) {
    LVM_VG_INFO *vg = VELMLvmVgInfoAlloc();
    if (vg == nullptr) return false;
    for (const auto &a : attrs) {
        const char *value = a.value.c_str();
        if (a.name == "path") {
            if (strncmp(value, "/dev", 4) != 0) {
                VELM_LOG(LOG_ERR, "Bad vg path: %s", value);
                VELMLvmVgInfoFree(vg);
                return false;
            }
            copy_text(vg->szPath, a.value);
            // The group's name follows "/dev/"; a bare "/dev" has none.
            copy_text(vg->szName, a.value.size() > 5 ? value + 5 : "");
        } else if (a.name == "designed_pv_counts") {
            vg->designedPvCount = atoi(value);
        } else if (a.name == "uuid") {
            copy_text(vg->szUuid, a.value);
        } else if (a.name == "status") {
            vg->isNormal = a.value == "normal";
        } else if (a.name == "total_size") {
            vg->totalSize = strtoull(value, nullptr, 10);
        } else if (a.name == "free_size") {
            vg->freeSize = strtoull(value, nullptr, 10);
        } else if (a.name == "pe_size") {
            vg->extentSize = strtoull(value, nullptr, 10);
        } else {
            VELM_LOG(LOG_ERR, "Unknown attr: '%s'", std::string(a.name).c_str());
            VELMLvmVgInfoFree(vg);
            return false;
        }
    }
    // A group without a path is none: written back, its empty path would
    // read as a bad one, and the space would change on every rewrite.
    if (vg->szPath[0] == '\0') {
        VELM_LOG(LOG_ERR, "Bad vg path: %s", "");
        VELMLvmVgInfoFree(vg);
        return false;
    }
    VELMLvmVgInfoFree(space->pVg);
    space->pVg = vg;
    return true;
}

// A "volume" or "iscsitrg" element of the space's reference.
void parse_target(const Attrs &attrs, SPACE_INFO *space, int type) {
    std::string path, dev;
    for (const auto &a : attrs) {
        if (a.name == "path") {
            path = a.value.substr(0, 256);
        } else if (a.name == "dev_path") {
            dev = a.value.substr(0, 127);
        } else {
            VELM_LOG(LOG_ERR, "Unknown attr: '%s'", std::string(a.name).c_str());
            return;
        }
    }
    if (space->type == SPACE_TYPE_VOLUME || space->type == SPACE_TYPE_ISCSI) {
        copy_text(space->szPath, path);
        return;
    }
    if (space->type != SPACE_TYPE_POOL) {
        if (type == SPACE_TYPE_VOLUME) {
            VELM_LOG(LOG_ERR, "can not distinguish which space it is referenced: %d", space->type);
        } else {
            VELM_LOG(LOG_ERR, "not iscsitrg tag");
        }
        return;
    }
    if (space->pVg == nullptr) {
        VELM_LOG(LOG_ERR, "<reference> SHOULD not be in front of <devices>");
        return;
    }
    size_t slash = dev.rfind('/');
    if (slash == std::string::npos) {
        VELM_LOG(LOG_ERR, "not lv path: %s", dev.c_str());
        return;
    }
    LVM_LV_INFO *lv = VELMLvmLvInfoAlloc();
    if (lv == nullptr) return;
    lv->kind = static_cast<uint32_t>(type);
    copy_text(lv->szReference, path);
    copy_text(lv->szName, std::string_view(dev).substr(slash + 1));
    copy_text(lv->szPath, std::string(space->pVg->szPath) + "/" + lv->szName);
    copy_text(lv->szDmPath, std::string("/dev/mapper/") + space->pVg->szName + "-" + lv->szName);
    VELMLvmLvInfoPush(&space->pVg->pLvList, lv);
}

SPACE_INFO *new_space(const Attrs &attrs) {
    SPACE_INFO *space = VELMSpaceInfoAlloc();
    if (space == nullptr) return nullptr;
    for (const auto &a : attrs) {
        if (a.name == "path") {
            copy_text(space->szDevice, a.value);
        } else if (a.name == "reference") {
            constexpr size_t kCache = sizeof "@ssd_cache" - 1;
            std::string_view value = a.value;
            if (value.starts_with("/volume")) {
                space->type = SPACE_TYPE_VOLUME;
            } else if (value == "@storage_pool") {
                space->type = SPACE_TYPE_POOL;
            } else if (value == "@unused") {
                space->type = SPACE_TYPE_UNUSED;
            } else if (value.starts_with("@ssd_cache")) {
                space->type = SPACE_TYPE_SSD_CACHE;
                // The identifier follows "@ssd_cache" and its colon; a value
                // that stops before that gives an empty path. Any other value
                // is kept whole, as the writer writes back a path that begins
                // with "@ssd_cache" as it stands.
                const std::string_view id = value.size() > kCache + 1 ? value.substr(kCache + 1) : std::string_view();
                if (value.size() <= kCache + 1) {
                    value = std::string_view();
                } else if (value[kCache] == ':' && !id.starts_with("@ssd_cache")) {
                    value = id;
                }
            } else {
                space->type = SPACE_TYPE_ISCSI;
            }
            copy_text(space->szPath, value);
        }
    }
    copy_text(space->szReference, space->szDevice);
    return space;
}

// Where the parse stands: the element names from the root down, the space
// being read, and whether its "lvm" element was accepted.
struct Parse {
    std::vector<std::string> path;
    bool bad_root = false;
    SPACE_INFO *list = nullptr;
    SPACE_INFO **tail = &list;
    SPACE_INFO *space = nullptr;
    bool lvm_ok = false;
    int count = 0;
    Attrs attrs;
};

bool under(const Parse &p, std::initializer_list<const char *> names) {
    if (p.path.size() != names.size()) return false;
    size_t i = 0;
    for (const char *n : names)
        if (p.path[i++] != n) return false;
    return true;
}

void on_start(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *, int, const xmlChar **, int nb,
              int, const xmlChar **attributes) {
    auto &p = *static_cast<Parse *>(ctx);
    std::string name = reinterpret_cast<const char *>(localname);
    if (p.path.empty() && name != "spaces") p.bad_root = true;
    p.attrs.clear();
    for (int i = 0; i < nb; ++i) {
        const xmlChar *const *a = attributes + 5 * i;
        std::string value(reinterpret_cast<const char *>(a[3]), static_cast<size_t>(a[4] - a[3]));
        // Without entity replacement the parser hands every '&' of a value
        // on as "&#38;" (the other escapes come undone); no other '&' can
        // remain, so this is the exact text.
        for (size_t at = 0; (at = value.find("&#38;", at)) != std::string::npos; ++at) value.replace(at, 5, "&");
        p.attrs.push_back({reinterpret_cast<const char *>(a[0]), std::move(value)});
    }
    if (!p.bad_root) {
        if (under(p, {"spaces"}) && name == "space") {
            p.space = new_space(p.attrs);
            p.lvm_ok = false;
            if (p.space == nullptr) VELM_LOG(LOG_ERR, "Failed to alloc for space name='%s'", "space");
        } else if (p.space != nullptr) {
            if (under(p, {"spaces", "space", "device"})) {
                if (name == "lvm") {
                    p.lvm_ok = parse_lvm(p.attrs, p.space);
                } else if (name == "raid") {
                    add_raid(p.attrs, &p.space->pRaidList);
                }
            } else if (under(p, {"spaces", "space", "device", "lvm", "raids"}) && name == "raid" && p.lvm_ok) {
                if (add_raid(p.attrs, &p.space->pRaidList)) {
                    RAID_LIST *last = p.space->pRaidList;
                    while (last->pNext) last = last->pNext;
                    VLIBCSzListPush(&p.space->pVg->pPvList, last->pInfo->szPath);
                }
            } else if (under(p, {"spaces", "space", "reference"})) {
                if (name == "volume") {
                    parse_target(p.attrs, p.space, SPACE_TYPE_VOLUME);
                } else if (name == "iscsitrg") {
                    if (p.space->type != SPACE_TYPE_POOL) p.space->type = SPACE_TYPE_ISCSI;
                    parse_target(p.attrs, p.space, SPACE_TYPE_ISCSI);
                }
            } else if (under(p, {"spaces", "space", "reference", "volumes"}) && name == "volume") {
                parse_target(p.attrs, p.space, SPACE_TYPE_VOLUME);
            } else if (under(p, {"spaces", "space", "reference", "iscsitrgs"}) && name == "iscsitrg") {
                parse_target(p.attrs, p.space, SPACE_TYPE_ISCSI);
            }
        }
    }
    p.path.push_back(std::move(name));
}

void on_end(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
    auto &p = *static_cast<Parse *>(ctx);
    if (p.path.empty()) return;
    p.path.pop_back();
    if (p.path.size() == 1 && p.space != nullptr && !p.bad_root) {
        *p.tail = p.space;
        p.tail = &p.space->pNext;
        p.space = nullptr;
        ++p.count;
    }
}

// Parse errors are reported once, by the caller.
void on_error(void *, const char *, ...) {}

}  // namespace

extern "C" int VELMSpaceMapFileParse(const char *szFile, SPACE_INFO **ppList) {
    if (szFile == nullptr || ppList == nullptr || strstr(szFile, ".xml") == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    struct stat st {};
    if (stat(szFile, &st) != 0 && errno == ENOENT) return 0;
    // Only the element events: the default handlers would take our state
    // for the parser's own context.
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = on_start;
    sax.endElementNs = on_end;
    sax.error = on_error;
    sax.warning = on_error;
    Parse parse;
    // The parser's global state is left alone: other users of libxml2 in the
    // same process keep theirs.
    int rc = xmlSAXUserParseFile(&sax, &parse, szFile);
    VELMSpaceInfoFree(parse.space);
    if (rc != 0) {
        VELM_LOG(LOG_ERR, "Failed to parse %s\n", szFile);
        VELMSpaceInfoFree(parse.list);
        return VLIBC_FAIL(VELMERR_FORMAT);
    }
    if (parse.bad_root) {
        VELM_LOG(LOG_ERR, "Bad root tag name %s\n", parse.path.empty() ? "" : parse.path[0].c_str());
        VELMSpaceInfoFree(parse.list);
        return 0;
    }
    // Appended after what the caller's list already held.
    velm::append_to_chain(ppList, parse.list);
    return parse.count;
}
