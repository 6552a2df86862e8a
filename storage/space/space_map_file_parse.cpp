// Reading the space map back into space records (libxml2).
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/diag.h"
#include "storage/space/internal.h"

VELM_SOURCE_NAME("space_map_file_parse");

using namespace velm::storage::space;

namespace {

bool named(const xmlNode *node, const char *name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// Each attribute of an element as name and text; the texts come with the
// standard XML escapes undone.
template <typename Visit>
bool each_attr(const xmlNode *node, Visit visit) {
    for (const xmlAttr *a = node->properties; a != nullptr; a = a->next) {
        xmlChar *value = xmlNodeGetContent(reinterpret_cast<const xmlNode *>(a));
        bool ok = visit(reinterpret_cast<const char *>(a->name), value ? reinterpret_cast<const char *>(value) : "");
        xmlFree(value);
        if (!ok) return false;
    }
    return true;
}

int level_of(const char *text) {
    static const struct {
        const char *prefix;
        int level;
    } levels[] = {{"raid6", RAID_LEVEL_RAID6}, {"raid5", RAID_LEVEL_RAID5},   {"raid10", RAID_LEVEL_RAID10},
                  {"raid1", RAID_LEVEL_RAID1}, {"raid0", RAID_LEVEL_RAID0}, {"linear", RAID_LEVEL_LINEAR}};
    for (const auto &l : levels)
        if (strncmp(text, l.prefix, strlen(l.prefix)) == 0) return l.level;
    return -1;
}

// A "raid" element into the list; false (and nothing added) for a bad one.
bool add_raid(const xmlNode *node, RAID_LIST **list) {
    RAID_INFO *info = VELMRaidInfoAlloc();
    if (info == nullptr) return false;
    bool ok = each_attr(node, [&](const char *name, const char *value) {
        if (strcmp(name, "path") == 0) {
            copy_text(info->szPath, value);
            info->mdNum = path_number(value, "/dev/md");
        } else if (strcmp(name, "uuid") == 0) {
            copy_text(info->szUuid, value);
        } else if (strcmp(name, "level") == 0) {
            info->level = level_of(value);
            if (info->level < 0) {
                VELM_LOG(LOG_ERR, "bad parameters: raid_level='%s'", value);
                info->level = 0;
            }
        } else if (strcmp(name, "version") != 0) {
            VELM_LOG(LOG_ERR, "Unknown attr: '%s'", name);
            return false;
        }
        return true;
    });
    if (!ok || !raid_list_append(list, info)) {
        VELM_LOG(LOG_ERR, "Failed to push RAID: '%s'", info->szPath);
        VELMRaidInfoFree(info);
        return false;
    }
    return true;
}

void parse_lvm(const xmlNode *node, SPACE_INFO *space) {
    LVM_VG_INFO *vg = VELMLvmVgInfoAlloc();
    if (vg == nullptr) return;
    bool ok = each_attr(node, [&](const char *name, const char *value) {
        if (strcmp(name, "path") == 0) {
            if (strncmp(value, "/dev", 4) != 0) {
                VELM_LOG(LOG_ERR, "Bad vg path: %s", value);
                return false;
            }
            copy_text(vg->szPath, value);
            // The group's name follows "/dev/"; a bare "/dev" has none.
            copy_text(vg->szName, strlen(value) > 5 ? value + 5 : "");
        } else if (strcmp(name, "designed_pv_counts") == 0) {
            vg->designedPvCount = atoi(value);
        } else if (strcmp(name, "uuid") == 0) {
            copy_text(vg->szUuid, value);
        } else if (strcmp(name, "status") == 0) {
            vg->isNormal = strcmp(value, "normal") == 0;
        } else if (strcmp(name, "total_size") == 0) {
            vg->totalSize = strtoull(value, nullptr, 10);
        } else if (strcmp(name, "free_size") == 0) {
            vg->freeSize = strtoull(value, nullptr, 10);
        } else if (strcmp(name, "pe_size") == 0) {
            vg->extentSize = strtoull(value, nullptr, 10);
        } else {
            VELM_LOG(LOG_ERR, "Unknown attr: '%s'", name);
            return false;
        }
        return true;
    });
    if (!ok) {
        VELMLvmVgInfoFree(vg);
        return;
    }
    VELMLvmVgInfoFree(space->pVg);
    space->pVg = vg;
    for (const xmlNode *raids = node->children; raids; raids = raids->next) {
        if (!named(raids, "raids")) continue;
        for (const xmlNode *raid = raids->children; raid; raid = raid->next) {
            if (!named(raid, "raid") || !add_raid(raid, &space->pRaidList)) continue;
            RAID_LIST *last = space->pRaidList;
            while (last->pNext) last = last->pNext;
            VLIBCSzListPush(&vg->pPvList, last->pInfo->szPath);
        }
    }
}

// A "volume" or "iscsitrg" element of the space's reference.
void parse_target(const xmlNode *node, SPACE_INFO *space, int type) {
    char path[257] = {}, dev[128] = {};
    bool ok = each_attr(node, [&](const char *name, const char *value) {
        if (strcmp(name, "path") == 0) {
            copy_text(path, value);
        } else if (strcmp(name, "dev_path") == 0) {
            copy_text(dev, value);
        } else {
            VELM_LOG(LOG_ERR, "Unknown attr: '%s'", name);
            return false;
        }
        return true;
    });
    if (!ok) return;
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
    const char *slash = strrchr(dev, '/');
    if (slash == nullptr) {
        VELM_LOG(LOG_ERR, "not lv path: %s", dev);
        return;
    }
    LVM_LV_INFO *lv = VELMLvmLvInfoAlloc();
    if (lv == nullptr) return;
    lv->kind = static_cast<uint32_t>(type);
    copy_text(lv->szReference, path);
    copy_text(lv->szName, slash + 1);
    snprintf(lv->szPath, sizeof lv->szPath, "%s/%s", space->pVg->szPath, lv->szName);
    snprintf(lv->szDmPath, sizeof lv->szDmPath, "/dev/mapper/%s-%s", space->pVg->szName, lv->szName);
    VELMLvmLvInfoPush(&space->pVg->pLvList, lv);
}

void parse_reference(const xmlNode *node, SPACE_INFO *space) {
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (named(child, "volume")) {
            parse_target(child, space, SPACE_TYPE_VOLUME);
        } else if (named(child, "iscsitrg")) {
            if (space->type != SPACE_TYPE_POOL) space->type = SPACE_TYPE_ISCSI;
            parse_target(child, space, SPACE_TYPE_ISCSI);
        } else if (named(child, "volumes") || named(child, "iscsitrgs")) {
            const bool volumes = named(child, "volumes");
            for (const xmlNode *item = child->children; item; item = item->next) {
                if (named(item, volumes ? "volume" : "iscsitrg"))
                    parse_target(item, space, volumes ? SPACE_TYPE_VOLUME : SPACE_TYPE_ISCSI);
            }
        }
    }
}

SPACE_INFO *parse_space(const xmlNode *node) {
    SPACE_INFO *space = VELMSpaceInfoAlloc();
    if (space == nullptr) return nullptr;
    each_attr(node, [&](const char *name, const char *value) {
        if (strcmp(name, "path") == 0) {
            copy_text(space->szDevice, value);
        } else if (strcmp(name, "reference") == 0) {
            constexpr size_t kCache = sizeof "@ssd_cache" - 1;
            if (strncmp(value, "/volume", 7) == 0) {
                space->type = SPACE_TYPE_VOLUME;
            } else if (strcmp(value, "@storage_pool") == 0) {
                space->type = SPACE_TYPE_POOL;
            } else if (strcmp(value, "@unused") == 0) {
                space->type = SPACE_TYPE_UNUSED;
            } else if (strncmp(value, "@ssd_cache", kCache) == 0) {
                space->type = SPACE_TYPE_SSD_CACHE;
                // The identifier follows "@ssd_cache" and its colon; a value
                // that stops before that gives an empty path.
                value = strlen(value) > kCache + 1 ? value + kCache + 1 : "";
            } else {
                space->type = SPACE_TYPE_ISCSI;
            }
            copy_text(space->szPath, value);
        }
        return true;
    });
    copy_text(space->szReference, space->szDevice);
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (named(child, "device")) {
            for (const xmlNode *d = child->children; d; d = d->next) {
                if (named(d, "lvm")) {
                    parse_lvm(d, space);
                } else if (named(d, "raid")) {
                    add_raid(d, &space->pRaidList);
                }
            }
        } else if (named(child, "reference")) {
            parse_reference(child, space);
        }
    }
    return space;
}

}  // namespace

extern "C" int VELMSpaceMapFileParse(const char *szFile, SPACE_INFO **ppList) {
    if (szFile == nullptr || ppList == nullptr || strstr(szFile, ".xml") == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return -1;
    }
    struct stat st {};
    if (stat(szFile, &st) != 0 && errno == ENOENT) return 0;
    // The parser's global state is left alone: other users of libxml2 in the
    // same process keep theirs.
    std::unique_ptr<xmlDoc, void (*)(xmlDoc *)> doc(xmlReadFile(szFile, nullptr, 0), xmlFreeDoc);
    if (!doc) {
        VELM_LOG(LOG_ERR, "Failed to parse %s\n", szFile);
        VLIBC_ERR_SET(VELMERR_FORMAT);
        return -1;
    }
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) {
        VELM_LOG(LOG_ERR, "Failed to get root node from %s\n", szFile);
        return 0;
    }
    if (xmlStrcmp(root->name, BAD_CAST "spaces") != 0) {
        VELM_LOG(LOG_ERR, "Bad root tag name %s\n", reinterpret_cast<const char *>(root->name));
        return 0;
    }
    int count = 0;
    for (const xmlNode *node = root->children; node; node = node->next) {
        if (!named(node, "space")) continue;
        SPACE_INFO *space = parse_space(node);
        if (space == nullptr) {
            VELM_LOG(LOG_ERR, "Failed to alloc for space name='%s'", "space");
            continue;
        }
        VELMSpaceInfoPush(ppList, space);
        ++count;
    }
    return count;
}
