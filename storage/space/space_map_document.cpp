// The text of the space map: one tag per line, indented by tabs.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "common/diag.h"
#include "storage/space/internal.h"
#include "velm/storage/disk.h"
#include "velm/storage/partition.h"

VELM_SOURCE_NAME("space_int_xml");

namespace velm::storage::space {

namespace {

// The length of the character of XML text that starts `text`, 0 when it
// starts with a byte no well-formed map may hold there: a control
// character, a byte outside a whole UTF-8 sequence (a value cut to its
// field can end in the middle of one), or U+FFFE/U+FFFF.
size_t xml_char_length(std::string_view text) {
    // Past the end this yields 0, which lies below every tail range, so a sequence cut short is
    // refused without separate length checks.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const auto tail = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(i) >= low && byte(i) <= high;
    };
    const unsigned c = byte(0);
    if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
    // After E0 a second byte below A0 would encode a character that fits in two bytes, which UTF-8
    // forbids.
    if (c == 0xE0) return tail(1, 0xA0) && tail(2) ? 3 : 0;
    // After ED a second byte above 9F would give a surrogate (U+D800 to U+DFFF), which is not a
    // character.
    if (c == 0xED) return tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;
    // Has to come before the general three-byte case below, which would accept U+FFFE and U+FFFF.
    if (c == 0xEF && byte(1) == 0xBF && (byte(2) == 0xBE || byte(2) == 0xBF)) return 0;
    if (c >= 0xE1 && c <= 0xEF) return tail(1) && tail(2) ? 3 : 0;
    // The same two limits for four bytes: F0 needs 90 or more to rule out overlong forms, and F4
    // below allows at most 8F, since U+10FFFF is the last character.
    if (c == 0xF0) return tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return tail(1) && tail(2) && tail(3) ? 4 : 0;
    if (c == 0xF4) return tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
    // Left over are stray tail bytes, C0 and C1 (only overlong forms start with them), and F5 and
    // above.
    return 0;
}

// Attribute values carry outside text (disk models and serials, target
// names, descriptions of paths): escaped so that the map always parses and
// reads back as written. Blanks other than the space are character
// references (the parser turns a literal one into a space); a byte that
// cannot stand in the map becomes '?'.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t length = xml_char_length(text);
        if (length == 0) {
            out += '?';
            text.remove_prefix(1);
            continue;
        }
        switch (text[0]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        // Copies the whole character, so the bytes of a longer sequence are never looked at one by
        // one.
        default: out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

using Attrs = std::initializer_list<std::pair<const char *, std::string>>;

// Collects the text of the map. Nesting is not tracked: each open needs a close with the same
// level and name from the caller. Attribute values are escaped here, but tag and attribute names
// go out as given.
class Writer {
public:
    void open(int level, const char *name, Attrs attrs = {}, bool extra_blank = false) {
        out_.append(static_cast<size_t>(level), '\t');
        out_ += '<';
        out_ += name;
        for (const auto &[key, value] : attrs) {
            out_ += ' ';
            out_ += key;
            out_ += "=\"";
            out_ += escaped(value);
            out_ += '"';
        }
        if (extra_blank) out_ += ' ';
        out_ += ">\n";
    }
    void close(int level, const char *name) {
        out_.append(static_cast<size_t>(level), '\t');
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }
    void leaf(int level, const char *name, Attrs attrs) {
        open(level, name, attrs);
        close(level, name);
    }
    std::string &text() { return out_; }

private:
    std::string out_;
};

std::string u64(uint64_t v) { return std::to_string(v); }

const char *member_status(int state) {
    switch (state) {
    case RAID_DISK_IN_SYNC: return "normal";
    case RAID_DISK_FAULTY: return "failed";
    case RAID_DISK_ERROR: return "crashed";
    case RAID_DISK_REBUILDING: return "rebuilding";
    case RAID_DISK_SPARE: return "spare";
    default: return "";
    }
}

// Writes one element per member that can be looked up; a disk without disk info is logged and left
// out, so the map may show fewer disks than the array has.
void write_members(Writer &w, int level, const RAID_INFO *raid) {
    w.open(level, "disks");
    for (const RAID_DISK *d = raid->pDisks; d; d = d->pNext) {
        DISK_INFO *info = nullptr;
        if (VELMDiskInfoGet(d->szName, &info) < 0 || info == nullptr) {
            VELM_LOG(LOG_ERR, "failed to get disk info: [%s]", d->szName);
            continue;
        }
        char firm[64] = {}, serial[64] = {};
        if (SmartFirmAndSerialRead(info->szDevPath, firm, sizeof firm, serial, sizeof serial) < 0)
            VELM_LOG(LOG_ERR, "SmartFirmAndSerialRead failed");
        // Starts at 0 so that the attribute has a defined number even if the check does not set
        // one.
        int version = 0;
        VELMPartitionCheckLayout(info->szDevPath, 1, &version);
        w.leaf(level + 1, "disk",
               {{"status", member_status(d->state)},
                {"dev_path", d->szName},
                {"model", info->szModel},
                {"serial", serial},
                {"partition_version", std::to_string(version)},
                {"slot", std::to_string(d->slot)}});
        // Freed only after the element is written, since the model comes from it.
        VELMDiskInfoFree(info);
    }
    w.close(level, "disks");
}

void write_raid(Writer &w, int level, const RAID_INFO *raid, bool members) {
    std::string level_text = raid_level_text(raid->level);
    if (!level_text.empty()) {
        for (const RAID_DISK *d = raid->pDisks; d; d = d->pNext) {
            // One spare is enough for the suffix, so the search stops there and several spares
            // still give a single "+spare".
            if (d->state == RAID_DISK_SPARE) {
                level_text += "+spare";
                break;
            }
        }
    }
    w.open(level, "raid",
           {{"path", raid->szPath},
            {"uuid", raid->szUuid},
            {"level", level_text},
            {"version", std::to_string(raid->metaMajor) + "." + std::to_string(raid->metaMinor)}});
    if (members) write_members(w, level + 1, raid);
    w.close(level, "raid");
}

void write_targets(Writer &w, const LVM_VG_INFO *vg, uint32_t kind) {
    const char *group = kind == SPACE_TYPE_VOLUME ? "volumes" : "iscsitrgs";
    const char *item = kind == SPACE_TYPE_VOLUME ? "volume" : "iscsitrg";
    w.open(3, group);
    for (const LVM_LV_INFO *lv = vg->pLvList; lv; lv = lv->pNext) {
        // Volumes of the other kind are passed over; the group element is written even when none
        // fits.
        if (lv->kind == kind) w.leaf(4, item, {{"path", lv->szReference}, {"dev_path", lv->szPath}});
    }
    w.close(3, group);
}

// The `reference` attribute of a space: the path form by type.
std::string path_form(const SPACE_INFO *s) {
    switch (s->type) {
    case SPACE_TYPE_POOL: return "@storage_pool";
    case SPACE_TYPE_UNUSED: return "@unused";
    case SPACE_TYPE_SSD_CACHE:
        // A path that already has the prefix stays as it is, so it is not added twice: "/volume1"
        // becomes "@ssd_cache:/volume1", and that form comes back unchanged.
        if (strncmp(s->szPath, "@ssd_cache", 10) == 0) return s->szPath;
        return s->szPath[0] ? std::string("@ssd_cache:") + s->szPath : std::string("@ssd_cache");
    default: return s->szPath;
    }
}

void write_space(Writer &w, const SPACE_INFO *s, bool members) {
    // Here "path" holds the device and "reference" the path form, while the volume and iscsitrg
    // elements further down use "path" for the space's own path and "dev_path" for the device.
    w.open(1, "space", {{"path", s->szDevice}, {"reference", path_form(s)}}, true);
    w.open(2, "device");
    // With a volume group all arrays of the space are listed under it; without one the space
    // stands on a single array, and only the first entry is written.
    if (s->pVg != nullptr) {
        const LVM_VG_INFO *vg = s->pVg;
        w.open(3, "lvm",
               {{"path", vg->szPath},
                {"uuid", vg->szUuid},
                {"designed_pv_counts", std::to_string(vg->designedPvCount)},
                {"status", vg->isNormal ? "normal" : "crashed"},
                {"total_size", u64(vg->totalSize)},
                {"free_size", u64(vg->freeSize)},
                {"pe_size", u64(vg->extentSize)}});
        w.open(4, "raids");
        for (const RAID_LIST *n = s->pRaidList; n; n = n->pNext)
            if (n->pInfo) write_raid(w, 5, n->pInfo, members);
        w.close(4, "raids");
        w.close(3, "lvm");
    } else if (s->pRaidList != nullptr && s->pRaidList->pInfo != nullptr) {
        write_raid(w, 3, s->pRaidList->pInfo, members);
    }
    w.close(2, "device");
    w.open(2, "reference");
    switch (s->type) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
        // In a volume group the targets are its logical volumes of the matching kind; without one
        // the space is itself the only target.
        if (s->pVg != nullptr) {
            write_targets(w, s->pVg, static_cast<uint32_t>(s->type));
        } else {
            w.leaf(3, s->type == SPACE_TYPE_VOLUME ? "volume" : "iscsitrg",
                   {{"path", s->szPath}, {"dev_path", s->szDevice}});
        }
        break;
    case SPACE_TYPE_POOL:
        if (s->pVg != nullptr) {
            write_targets(w, s->pVg, SPACE_TYPE_VOLUME);
            write_targets(w, s->pVg, SPACE_TYPE_ISCSI);
        }
        break;
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED: break;
    // Only logged: the elements are still closed below, so the document stays well formed.
    default: VELM_LOG(LOG_ERR, "unknown space type: %d", s->type);
    }
    w.close(2, "reference");
    w.close(1, "space");
}

}  // namespace

// An empty list gives a document with an empty "spaces" element. With members set, each disk is
// queried for its details; the history copy asks for that, the mapping file does not.
std::string map_document(const SPACE_INFO *list, bool members) {
    Writer w;
    w.text() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    w.open(0, "spaces");
    for (const SPACE_INFO *s = list; s; s = s->pNext) write_space(w, s, members);
    w.close(0, "spaces");
    // text() returns a reference, so without the move the whole document would be copied.
    return std::move(w.text());
}

}  // namespace velm::storage::space
