// The pool metadata store: a header and 2048-byte key/value slots in the
// pool's reserved logical volume; the operators of store version 1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "storage/space/internal.h"

// Keeps key/value records in fixed-size slots behind a small header that holds a magic, a version
// and the count of live records. VELMSpacePoolMetaOpen reads and checks the header, then hands out
// the operator table; the operators work on that handle until VELMSpacePoolMetaClose. They all
// find their records through scan, which relies on the header count to know when to stop. Adding
// and deleting therefore have to keep the count in step with the slots. No lock is taken here, so
// callers that write must exclude each other.
VELM_SOURCE_NAME("space_pool_meta");

using namespace velm::storage::space;

namespace {

// Reads from the current offset without seeking, so it has to run first on a freshly opened
// descriptor. The fields follow each other as magic, version and count.
bool header_read(POOL_META_HANDLE *h) {
    static constexpr const char kVelmSourceName[] = "space_pool_meta_header_read";
    memset(&h->header, 0, sizeof h->header);
    if (!read_text(h->fd, h->header.szMagic, sizeof h->header.szMagic)) {
        VELM_LOG(LOG_ERR, "failed to read magic");
        return false;
    }
    if (!read_u32(h->fd, &h->header.version)) {
        VELM_LOG(LOG_ERR, "failed to read version");
        return false;
    }
    if (!read_u32(h->fd, &h->header.count)) {
        VELM_LOG(LOG_ERR, "failed to read counts");
        return false;
    }
    return true;
}

// Rewrites the whole header from memory, in the order header_read expects; magic and version go
// back as they were read.
bool header_set(POOL_META_HANDLE *h) {
    static constexpr const char kVelmSourceName[] = "space_pool_meta_header_set";
    if (lseek(h->fd, 0, SEEK_SET) != 0) return false;
    if (!write_text(h->fd, h->header.szMagic, sizeof h->header.szMagic)) {
        VELM_LOG(LOG_ERR, "failed to write magic (%s)", h->header.szMagic);
        return false;
    }
    if (!write_u32(h->fd, h->header.version)) {
        VELM_LOG(LOG_ERR, "failed to write version (%u)", h->header.version);
        return false;
    }
    if (!write_u32(h->fd, h->header.count)) {
        VELM_LOG(LOG_ERR, "failed to write counts (%u)", h->header.count);
        return false;
    }
    return true;
}

// With 2048-byte slots, slot 3 begins 6144 bytes after the header. The cast makes the product an
// off_t, so a large index does not wrap at 32 bits where off_t is wider.
off_t slot_offset(uint32_t slot) { return POOL_META_HEADER_SIZE + static_cast<off_t>(POOL_META_SLOT_SIZE) * slot; }

// One slot as scan shows it to a visitor. The same object is refilled for each slot, so a visitor
// has to copy what it wants to keep.
struct Slot {
    uint32_t index;
    bool live;
    char key[POOL_META_FIELD_SIZE];
    char value[POOL_META_FIELD_SIZE];
};

// Walks the slots until the count-th live one; `visit` returns true to stop
// early. A never-written slot (empty key) is as free as a deleted one: a
// stale count must not turn it into a live record. -1 on a read failure.
template <typename Visit>
int scan(POOL_META_HANDLE *h, Visit visit) {
    uint32_t seen = 0;
    Slot slot{};
    // The count covers live slots, not positions. With a count of 2 and slots live, deleted, live,
    // the walk reads 0, 1 and 2 and stops. A count of 0 reads nothing, and a count above the real
    // number keeps the walk going until a visitor stops it or a seek or read fails.
    for (uint32_t i = 0; seen < h->header.count; ++i) {
        slot.index = i;
        // Each slot is sought from the start of the file, so it does not matter where earlier
        // calls left the offset.
        if (lseek(h->fd, slot_offset(i), SEEK_SET) != slot_offset(i) ||
            !read_text(h->fd, slot.key, sizeof slot.key) || !read_text(h->fd, slot.value, sizeof slot.value)) {
            VELM_LOG(LOG_ERR, "failed to read meta from %s ", h->szPath);
            return -1;
        }
        slot.live = slot.key[0] != '\0' && strcmp(slot.key, POOL_META_DELETED) != 0;
        if (slot.live) ++seen;
        // Visitors get dead slots as well, because op_add looks for a gap to reuse; the others
        // have to test live themselves.
        if (visit(slot)) return 1;
    }
    return 0;
}

// Keys and values must keep their terminator inside the 1024-byte field.
bool fits(const char *text) { return strnlen(text, POOL_META_FIELD_SIZE) < POOL_META_FIELD_SIZE; }

// The key field sits at the slot's offset and the value field POOL_META_FIELD_SIZE further on; the
// text must have passed fits().
bool write_slot_field(POOL_META_HANDLE *h, off_t at, const char *text) {
    return lseek(h->fd, at, SEEK_SET) == at && write_text(h->fd, text, POOL_META_FIELD_SIZE);
}

int op_add(POOL_META_HANDLE *h, const char *key, const char *value) {
    if (h == nullptr || key == nullptr || value == nullptr || !fits(key) || !fits(value) || key[0] == '\0') {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    bool taken = false;
    // Signed and wider than a slot index, so that -1 can mean that no such slot was seen.
    int64_t first_free = -1, last_live = -1;
    int rc = scan(h, [&](const Slot &s) {
        if (s.live) {
            last_live = s.index;
            if (strcmp(s.key, key) == 0) taken = true;
        } else if (first_free < 0) {
            first_free = s.index;
        }
        return taken;
    });
    if (rc < 0) return -1;
    // Keys are unique: adding an existing one fails and leaves its value alone; op_set is the way
    // to change it.
    if (taken) return VLIBC_FAIL(VELMERR_POOL_META);
    // A gap before the last live slot is reused, otherwise the record goes right behind it. Live,
    // deleted, live gives slot 1; live, live gives slot 2; an empty store gives -1 + 1 = slot 0.
    uint32_t slot = static_cast<uint32_t>(first_free >= 0 && first_free < last_live ? first_free : last_live + 1);
    if (!write_slot_field(h, slot_offset(slot), key) ||
        !write_slot_field(h, slot_offset(slot) + POOL_META_FIELD_SIZE, value)) {
        VELM_LOG(LOG_ERR, "failed to write meta (%s,%s)", key, value);
        return -1;
    }
    // The count goes up after both fields are written, so a failed field write leaves the count on
    // disk unchanged.
    ++h->header.count;
    if (!header_set(h)) {
        VELM_LOG(LOG_ERR, "failed to set meta header");
        return -1;
    }
    return 0;
}

int op_get(POOL_META_HANDLE *h, const char *key, char *buf, int cbBuf) {
    if (h == nullptr || key == nullptr || buf == nullptr || cbBuf <= 0) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    // The result is scan's own: 1 when found, 0 when no live slot has the key, with buf untouched,
    // and negative on failure.
    return scan(h, [&](const Slot &s) {
        if (!s.live || strcmp(s.key, key) != 0) return false;
        snprintf(buf, static_cast<size_t>(cbBuf), "%s", s.value);
        return true;
    });
}

int op_get_key(POOL_META_HANDLE *h, const char *value, char *buf, int cbBuf) {
    if (h == nullptr || value == nullptr || buf == nullptr || cbBuf <= 0) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Values need not be unique; the match in the lowest slot wins.
    return scan(h, [&](const Slot &s) {
        if (!s.live || strcmp(s.value, value) != 0) return false;
        snprintf(buf, static_cast<size_t>(cbBuf), "%s", s.key);
        return true;
    });
}

int op_set(POOL_META_HANDLE *h, const char *key, const char *value) {
    if (h == nullptr || key == nullptr || value == nullptr || !fits(value)) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    bool failed = false;
    // Replaces the value in place, so neither the key nor the header changes. An unknown key gives
    // 0 and is not added.
    int rc = scan(h, [&](const Slot &s) {
        if (!s.live || strcmp(s.key, key) != 0) return false;
        off_t at = slot_offset(s.index) + POOL_META_FIELD_SIZE;
        if (lseek(h->fd, at, SEEK_SET) != at) {
            VELM_LOG(LOG_ERR, "failed to lseek meta (%s,%s)", key, value);
            failed = true;
        } else if (!write_text(h->fd, value, POOL_META_FIELD_SIZE)) {
            VELM_LOG(LOG_ERR, "failed to write meta (%s,%s)", key, value);
            failed = true;
        }
        return true;
    });
    // The visitor can merely stop the walk, which scan reports as 1, so a failed write has to be
    // carried out through the flag.
    return failed ? -1 : rc;
}

int op_delete(POOL_META_HANDLE *h, const char *key) {
    if (h == nullptr || key == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    int64_t found = -1;
    int rc = scan(h, [&](const Slot &s) {
        if (s.live && strcmp(s.key, key) == 0) found = s.index;
        return found >= 0;
    });
    // An absent key returns 0 here with nothing written; past this line found holds a valid index.
    if (rc <= 0) return rc;
    off_t at = slot_offset(static_cast<uint32_t>(found));
    if (lseek(h->fd, at, SEEK_SET) != at) {
        VELM_LOG(LOG_ERR, "failed to lseek meta (key: %s)", key);
        return -1;
    }
    // Overwrites the key field alone, which makes the slot free for op_add. Later slots stay put
    // and in reach, because scan counts live slots and the count drops by one below.
    if (!write_text(h->fd, POOL_META_DELETED, POOL_META_FIELD_SIZE)) {
        VELM_LOG(LOG_ERR, "failed to delete meta (%s)", key);
        return -1;
    }
    --h->header.count;
    if (!header_set(h)) {
        VELM_LOG(LOG_ERR, "failed to set meta header");
        return -1;
    }
    return 1;
}

int op_enum(POOL_META_HANDLE *h, VLIBCSzHash **ppHash) {
    if (h == nullptr || ppHash == nullptr || *ppHash == nullptr) {
        VELM_LOG(LOG_ERR, "Bad parameters");
        return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    }
    bool failed = false;
    int rc = scan(h, [&](const Slot &s) {
        // Returning the flag stops the walk at the first entry the hash does not accept.
        if (s.live && VLIBCSzHashSetValue(ppHash, s.key, s.value) < 0) failed = true;
        return failed;
    });
    return rc < 0 || failed ? -1 : 0;
}

}  // namespace

// Entries are matched by position to the members of POOL_META_OPERATOR. op_add and op_set share a
// signature, as do op_get and op_get_key, so swapping them would still compile.
extern "C" const POOL_META_OPERATOR gPoolMetaOperatorV1 = {op_add, op_get, op_get_key, op_set, op_delete, op_enum};

extern "C" int VELMSpacePoolMetaOpen(const char *szVgPath, int flags, POOL_META_HANDLE *pHandle,
                                     POOL_META_OPERATOR *pOperator) {
    if (szVgPath == nullptr || pHandle == nullptr || pOperator == nullptr) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    // Set before anything can fail on the path, so that closing the handle after a failed open
    // does nothing.
    pHandle->fd = -1;
    char path[257];
    snprintf(path, sizeof path, "%s/%s", szVgPath, POOL_META_AREA);
    copy_text(pHandle->szPath, path);
    // Access modes other than O_RDWR become read-only and the remaining flag bits are dropped.
    // Writers need O_RDWR since they scan before they write.
    int mode = (flags & O_ACCMODE) == O_RDWR ? O_RDWR : O_RDONLY;
    pHandle->fd = open(pHandle->szPath, mode | O_CLOEXEC);
    if (pHandle->fd < 0) {
        VELM_LOG(LOG_ERR, "Failed to open path: %s, errno=%m", pHandle->szPath);
        return -1;
    }
    bool ok = header_read(pHandle);
    if (!ok) {
        VELM_LOG(LOG_ERR, "failed to ReadHeader of pool meta operators");
    } else if (strcmp(pHandle->header.szMagic, POOL_META_MAGIC) != 0) {
        VELM_LOG(LOG_ERR, "bad magic number: %s", pHandle->header.szMagic);
        ok = false;
    } else if (pHandle->header.version != POOL_META_VERSION) {
        VELM_LOG(LOG_ERR, "failed to init pool meta operators, version: %u", pHandle->header.version);
        ok = false;
    }
    if (!ok) {
        // A store that cannot be read or recognised is closed here, and pOperator is filled on
        // success alone.
        VELMSpacePoolMetaClose(pHandle);
        return -1;
    }
    *pOperator = gPoolMetaOperatorV1;
    return 0;
}

extern "C" void VELMSpacePoolMetaClose(POOL_META_HANDLE *pHandle) {
    if (pHandle == nullptr || pHandle->fd < 0) return;
    close(pHandle->fd);
    // Marks the handle as closed, so a second call returns early instead of closing a descriptor
    // number that may have been reused.
    pHandle->fd = -1;
}
