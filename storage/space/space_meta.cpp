// The space meta status file: each space's description and reuse
// identifier, one section per space.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/chain.h"
#include "common/diag.h"
#include "common/root_files.h"
#include "storage/space/internal.h"
#include "velm/core/file.h"

VELM_SOURCE_NAME("space_meta");

using namespace velm::storage::space;

extern "C" SPACE_META *VELMSpaceMetaAlloc(void) {
    return static_cast<SPACE_META *>(calloc(1, sizeof(SPACE_META)));
}

extern "C" int VELMSpaceMetaPush(SPACE_META **ppList, SPACE_META *pMeta) {
    if (ppList == nullptr || pMeta == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    velm::append_to_chain(ppList, pMeta);
    return 0;
}

extern "C" void VELMSpaceMetaFree(SPACE_META *pList) {
    velm::free_chain(pList);
}

namespace {

bool field_matches(const char *want, const char *have) { return want == nullptr || strcmp(want, have) == 0; }

bool meta_matches(const SPACE_META_FILTER *f, const SPACE_META *m) {
    return f == nullptr || (field_matches(f->szReference, m->szReference) &&
                            field_matches(f->szReuseSpaceId, m->szReuseSpaceId) && field_matches(f->szDesc, m->szDesc));
}

bool has_line_break(const char *text) { return strpbrk(text, "\r\n") != nullptr; }

}  // namespace

extern "C" int VELMSpaceMetaEnum(const SPACE_META_FILTER *pFilter, SPACE_META **ppList) {
    if (!velm::storage::space::tmp_space_trusted(SPACE_META_STATUS_FILE)) return VLIBC_FAIL(VELMERR_ACCESS);
    struct stat st {};
    if (stat(SPACE_META_STATUS_FILE, &st) != 0) return 0;
    velm::SzListOwner sections(VLIBCSzListAlloc(128));
    if (!sections) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    int rc = VLIBCFileEnumSection(SPACE_META_STATUS_FILE, sections.addr());
    if (rc < 0) {
        VELM_LOG(LOG_ERR, "failed to enum file sections [%s] " VELM_ERR_FMT, SPACE_META_STATUS_FILE, VELM_ERR_ARGS);
        return -1;
    }
    velm::SzHashOwner hash(VLIBCSzHashAlloc(1024));
    if (!hash) return VLIBC_FAIL(VELMERR_OUT_OF_MEMORY);
    SpaceMetaOwner list;
    int count = 0;
    for (int i = 0; i < sections->nItem; ++i) {
        const char *name = VLIBCSzListGet(sections.get(), i);
        if (pFilter != nullptr && pFilter->szReference != nullptr && strcmp(name, pFilter->szReference) != 0) continue;
        VLIBCSzHashClear(hash.get());
        int keys = VLIBCFileGetSection(SPACE_META_STATUS_FILE, name, hash.addr());
        if (keys <= 0) continue;
        SPACE_META *meta = VELMSpaceMetaAlloc();
        if (meta == nullptr) {
            VELM_LOG(LOG_ERR, "failed to alloc space meta");
            continue;
        }
        copy_text(meta->szReference, name);
        const char *desc = VLIBCSzHashGetValue(hash.get(), "desc");
        const char *reuse = VLIBCSzHashGetValue(hash.get(), "reuse_space_id");
        copy_text(meta->szDesc, desc ? desc : "");
        copy_text(meta->szReuseSpaceId, reuse ? reuse : "");
        if (!meta_matches(pFilter, meta)) {
            VELMSpaceMetaFree(meta);
            continue;
        }
        VELMSpaceMetaPush(list.addr(), meta);
        ++count;
    }
    if (ppList != nullptr) *ppList = list.release();
    return count;
}

extern "C" int VELMSpaceMetaGet(const char *szReference, SPACE_META **ppList) {
    if (szReference == nullptr || ppList == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    SPACE_META_FILTER filter{const_cast<char *>(szReference), nullptr, nullptr};
    SPACE_META *list = nullptr;
    int count = VELMSpaceMetaEnum(&filter, &list);
    if (count < 0) return -1;
    if (count == 0) return VLIBC_FAIL(VELMERR_SECTION_NOT_FOUND);
    *ppList = list;
    return 0;
}

extern "C" int VELMSpaceMetaSearch(SPACE_META *pList, const SPACE_META_FILTER *pFilter, SPACE_META **ppFound) {
    if (pFilter == nullptr) {
        VLIBC_ERR_SET(VELMERR_BAD_PARAMETERS);
        return 0;
    }
    for (SPACE_META *m = pList; m; m = m->pNext) {
        if (!meta_matches(pFilter, m)) continue;
        if (ppFound != nullptr) *ppFound = m;
        return 1;
    }
    return 0;
}

// Descriptions are the user's text: a line break in one would start a
// forged section of another space. Its line breaks are written as blanks,
// so the space keeps its reuse identifier (which new spaces must not be
// given) and the others are written whatever one holds. A reference or
// reuse identifier with a line break is no name of ours: that entry alone
// is left out.
extern "C" int VELMSpaceMetaDump2file(const SPACE_META *pList) {
    std::string text;
    for (const SPACE_META *m = pList; m; m = m->pNext) {
        if (has_line_break(m->szReference) || has_line_break(m->szReuseSpaceId)) {
            std::string shown(m->szReference, strcspn(m->szReference, "\r\n"));
            VELM_LOG(LOG_ERR, "space meta of [%s] holds a line break, left out of %s", shown.c_str(),
                     SPACE_META_STATUS_FILE);
            continue;
        }
        std::string desc = m->szDesc;
        if (has_line_break(m->szDesc)) {
            VELM_LOG(LOG_ERR, "description of [%s] holds a line break, written with blanks", m->szReference);
            for (char &c : desc)
                if (c == '\r' || c == '\n') c = ' ';
        }
        text += std::string("[") + m->szReference + "]\n";
        text += "\t desc=\"" + desc + "\"\n";
        text += std::string("\t reuse_space_id=\"") + m->szReuseSpaceId + "\"\n";
    }
    if (VELMSpaceTmpFolderCreate() < 0 || !velm::storage::space::tmp_space_writable() ||
        !replace_file(SPACE_META_STATUS_FILE, text, kVelmSourceName)) {
        VELM_LOG(LOG_ERR, "failed to write space meta file [%s], errno=%m", SPACE_META_STATUS_FILE);
        return -1;
    }
    return 0;
}

namespace velm::storage::space {

bool tmp_space_writable() {
    struct stat st {};
    if (lstat(SPACE_TMP_FOLDER, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        VELM_LOG(LOG_ERR, "refusing to write into %s: not a folder of this user closed to others", SPACE_TMP_FOLDER);
        VLIBC_ERR_SET(VELMERR_ACCESS);
        return false;
    }
    return true;
}

}  // namespace velm::storage::space

// Any user may make "/tmp/space" before root does: root moves what stands
// there aside and makes its own folder (root_files.h), so that no planted
// folder, file or link stops the map from being written for good.
extern "C" int VELMSpaceTmpFolderCreate(void) {
    if (!velm::make_shared_name_dir(SPACE_TMP_FOLDER, 0755, false)) {
        VELM_LOG(LOG_ERR, "Failed to mkdir : /tmp/space , errno=%m");
        return -1;
    }
    return 0;
}
