// Helpers of the space tests: disks with space blocks, pool stores, building
// files, layer lines and map text, and the stateful fake mdadm and LVM tools
// (tests/fixtures/space/).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raid_support.h"
#include "sandbox.h"
#include "storage/internal.h"
#include "velm/storage/space.h"
#include "velm/storage/space_block.h"

namespace velm::test::space {

// A list of space records, freed as a whole.
using velm::storage::SpaceInfoOwner;

// The strings of a list, in order.
inline std::vector<std::string> items(const VLIBCSzList *list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->nItem; ++i) out.emplace_back(VLIBCSzListGet(list, i));
    return out;
}

// ---- space-block bytes, laid out from the format's offset table ----

struct BlockBytes {
    uint32_t version = 5;
    uint32_t type = 1;
    std::string reference;
    std::string reuse;
    std::string desc;
    uint32_t cross = 0;
    uint32_t cacheMode = 3;
    std::string cacheUuid;
    uint32_t hasLvm = 0;
    std::string vgPath;
    std::string vgUuid;
    uint32_t pvCount = 0;
    std::vector<std::string> uuids;
    bool littleEndian = false;  // how the integers are stored
    std::string magic = "KORVALEN_SUPER_BLOCK";
    int64_t raidCountOverride = -1;  // store this count instead of uuids.size()
};

inline void put_u32(std::string &out, size_t at, uint32_t v, bool little) {
    unsigned char b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    if (little) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    if (out.size() < at + 4) out.resize(at + 4, '\0');
    memcpy(&out[at], b, 4);
}

inline void put_text(std::string &out, size_t at, size_t width, const std::string &text) {
    if (out.size() < at + width) out.resize(at + width, '\0');
    memcpy(&out[at], text.data(), std::min(text.size(), width));
}

// The bytes of a block, at the offsets of its version.
inline std::string block_bytes(const BlockBytes &b) {
    struct Offsets {
        int type, reference, reuse, desc, cross, cacheMode, cacheUuid, hasLvm, vgPath, vgUuid, pvCount, count, uuids;
    };
    static const Offsets table[] = {
        {},
        {68, 72, -1, -1, -1, -1, -1, 328, 332, 460, 716, -1, -1},
        {68, 72, -1, -1, -1, -1, -1, 328, 332, 460, 716, 720, 724},
        {68, 72, -1, -1, 328, -1, -1, 332, 336, 464, 720, 724, 728},
        {68, 72, 328, 456, 968, -1, -1, 972, 976, 1104, 1360, 1364, 1368},
        {68, 72, 328, 456, 968, 972, 976, 1232, 1236, 1364, 1620, 1624, 1628},
    };
    std::string out;
    put_text(out, 0, 64, b.magic);
    put_u32(out, 64, b.version, b.littleEndian);
    if (b.version == 0 || b.version > 5) return out;
    const Offsets &o = table[b.version];
    put_u32(out, o.type, b.type, b.littleEndian);
    put_text(out, o.reference, 256, b.reference);
    if (o.reuse >= 0) put_text(out, o.reuse, 128, b.reuse);
    if (o.desc >= 0) put_text(out, o.desc, 512, b.desc);
    if (o.cross >= 0) put_u32(out, o.cross, b.cross, b.littleEndian);
    if (o.cacheMode >= 0) put_u32(out, o.cacheMode, b.cacheMode, b.littleEndian);
    if (o.cacheUuid >= 0) put_text(out, o.cacheUuid, 256, b.cacheUuid);
    put_u32(out, o.hasLvm, b.hasLvm, b.littleEndian);
    put_text(out, o.vgPath, 128, b.vgPath);
    put_text(out, o.vgUuid, 256, b.vgUuid);
    put_u32(out, o.pvCount, b.pvCount, b.littleEndian);
    if (o.count >= 0) {
        uint32_t n = b.raidCountOverride >= 0 ? uint32_t(b.raidCountOverride) : uint32_t(b.uuids.size());
        put_u32(out, o.count, n, b.littleEndian);
        for (size_t i = 0; i < b.uuids.size(); ++i) put_text(out, o.uuids + 64 * i, 64, b.uuids[i]);
    }
    return out;
}

constexpr off_t kBlockOffset = 20480;

// A whole disk "/dev/<name>" (sparse, 1 MiB unless said) and its partitions
// as plain files, so that members such as "/dev/sda5" exist.
inline void make_disk(const std::string &name, const std::vector<int> &partitions = {}, off_t bytes = 1 << 20) {
    raid::make_disk(name, bytes / 512);
    for (int p : partitions) write_file("/dev/" + name + std::to_string(p), "");
}

inline void write_at(const std::string &path, off_t offset, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr) << path;
    fseeko(f, offset, SEEK_SET);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

inline std::string read_at(const std::string &path, off_t offset, size_t size) {
    std::string all = read_file(path);
    if (all.size() < size_t(offset)) return {};
    return all.substr(size_t(offset), size);
}

inline void write_block(const std::string &disk, const BlockBytes &b) { write_at(disk, kBlockOffset, block_bytes(b)); }

// ---- the stateful fakes ----

inline FakeProgram install_stateful_mdadm() {
    return install_fake("/sbin/mdadm", ". '" + fixture("space/mdadm.sh") + "'");
}

// Every LVM tool the product and the tests run; the fakes share one state.
inline void install_lvm_tools() {
    for (const char *tool : {"pvcreate", "pvremove", "vgcreate", "vgremove", "vgextend", "vgchange", "lvcreate", "lvremove",
                             "lvextend", "vgs", "lvs", "pvs"})
        install_fake(std::string("/sbin/") + tool, ". '" + fixture("space/lvm.sh") + "'");
}

// Runs a fake tool as a test step; fails the test when it fails.
inline void tool(std::initializer_list<std::string> argv) {
    RunResult r = run(argv);
    std::string line;
    for (const auto &a : argv) line += a + " ";
    ASSERT_EQ(r.status, 0) << line << ": " << r.err;
}

// ---- layer lines ----

// One line of the layer file: key="NAME:value,..." in the given order.
inline std::string layer_line(const std::string &key, const std::vector<std::pair<std::string, std::string>> &entries) {
    std::string value;
    for (const auto &[name, device] : entries) value += (value.empty() ? "" : ",") + name + ":" + device;
    return key + "=\"" + value + "\"\n";
}

// ---- map text and building files ----

inline std::string map_text(const std::vector<std::string> &spaces) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n";
    for (const auto &s : spaces) text += s;
    return text + "</spaces>\n";
}

inline std::string raid_xml(const std::string &path, const std::string &uuid = "u", const std::string &level = "raid1") {
    return "<raid path=\"" + path + "\" uuid=\"" + uuid + "\" level=\"" + level + "\" version=\"1.2\"></raid>";
}

inline std::string lvm_xml(const std::string &path, const std::string &uuid, uint64_t total,
                           const std::vector<std::string> &raids, const std::string &status = "normal") {
    std::string text = "<lvm path=\"" + path + "\" uuid=\"" + uuid + "\" designed_pv_counts=\"" +
                       std::to_string(raids.size()) + "\" status=\"" + status + "\" total_size=\"" +
                       std::to_string(total) + "\" free_size=\"0\" pe_size=\"4194304\"><raids>";
    for (const auto &r : raids) text += r;
    return text + "</raids></lvm>";
}

inline std::string space_xml(const std::string &device, const std::string &reference, const std::string &deviceXml,
                             const std::string &referenceXml = "") {
    return "<space path=\"" + device + "\" reference=\"" + reference + "\" ><device>" + deviceXml +
           "</device><reference>" + referenceXml + "</reference></space>\n";
}

inline void write_map(const std::vector<std::string> &spaces) {
    make_dir("/tmp/space");
    write_file("/tmp/space/space_mapping.xml", map_text(spaces));
}

// A building file "/tmp/space/space_building_<pid>_<seq>".
inline void write_building_file(int pid, int seq, const std::vector<std::pair<std::string, std::string>> &keys) {
    std::string text = "pid=" + std::to_string(pid) + "\n";
    for (const auto &[k, v] : keys) text += k + "=" + v + "\n";
    write_file("/tmp/space/space_building_" + std::to_string(pid) + "_" + std::to_string(seq), text);
}

// ---- pool metadata stores ----

// A store's bytes: the header with `count` and the slots in order (an empty
// key leaves the slot as never written).
inline std::string pool_store_bytes(uint32_t count, const std::vector<std::pair<std::string, std::string>> &slots,
                                    uint32_t version = 1) {
    std::string out;
    put_text(out, 0, 64, "KORVALEN_POOL_META_SUPER_BLOCK");
    put_u32(out, 64, version, false);
    put_u32(out, 68, count, false);
    for (size_t i = 0; i < slots.size(); ++i) {
        put_text(out, 72 + 2048 * i, 1024, slots[i].first);
        put_text(out, 72 + 2048 * i + 1024, 1024, slots[i].second);
    }
    out.resize(std::max<size_t>(out.size(), 72 + 2048 * 8), '\0');
    return out;
}

// The store of a pool "/dev/vg<N>" as a plain file.
inline void write_pool_store(const std::string &vgPath, const std::string &bytes) {
    write_file(vgPath + "/velm_vg_reserved_area", bytes);
}

// Every live record of a pool's store.
inline std::map<std::string, std::string> pool_store(const char *vgPath) {
    VLIBCSzHash *hash = VLIBCSzHashAlloc(1024);
    EXPECT_EQ(VELMSpacePoolMetaEnum(vgPath, &hash), 0);
    std::map<std::string, std::string> out;
    VLIBCSzList *keys = VLIBCSzListAlloc(128);
    VLIBCSzHashEnumKey(hash, &keys);
    for (int i = 0; i < keys->nItem; ++i) out[VLIBCSzListGet(keys, i)] = VLIBCSzHashGetValue(hash, VLIBCSzListGet(keys, i));
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(hash);
    return out;
}

}  // namespace velm::test::space
