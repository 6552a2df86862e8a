// The FIS directory read from flash: the count, the records and the used
// bytes agree with a plain reading of the 256-byte big-endian records up to
// the first one that begins with 0xFF, whether only counted or copied; a
// buffer one record short is refused. The records then make a patch plan:
// re-planning either leaves the table as it was or gives blocks that add up
// (none lost or made), keeps the fixed partitions in place, ends with no
// image short of room and lays the partitions out without gaps or overlaps.
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "updater/flash_internal.h"
#include "velm/updater/mtd.h"

using namespace velm::fuzz;

namespace {

constexpr const char *kName = "fis";
constexpr uint32_t kBlock = 0x10000;

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// -1 when no record begins with 0xFF before the data ends.
int expected_count(const uint8_t *data, size_t size) {
    for (size_t at = 0; at + FIS_IMAGE_DESC_SIZE <= size; at += FIS_IMAGE_DESC_SIZE)
        if (data[at] == 0xFF) return static_cast<int>(at / FIS_IMAGE_DESC_SIZE);
    return -1;
}

void check_record(const FIS_IMAGE_DESC &d, const uint8_t *raw) {
    if (std::memchr(d.name, '\0', sizeof d.name) == nullptr) fail(kName, "name not terminated");
    if (std::strncmp(d.name, reinterpret_cast<const char *>(raw), sizeof d.name - 1) != 0)
        fail(kName, "name differs from the record");
    if (d.flash_base != be32(raw + 0x10) || d.mem_base != be32(raw + 0x14) || d.size != be32(raw + 0x18) ||
        d.entry_point != be32(raw + 0x1C) || d.data_length != be32(raw + 0x20) || d.desc_cksum != be32(raw + 0xF8) ||
        d.file_cksum != be32(raw + 0xFC) || std::memcmp(d._pad, raw + 0x24, sizeof d._pad) != 0)
        fail(kName, "field differs from its big-endian bytes");
}

bool fixed(const UPDT_PATCH_ENTRY &e) { return UPDTIsFixedPartition(e.name) != 0; }

// The records as a patch table: each record kept or, when the first byte of
// its padding is odd, to be written with an image of its data length.
void check_plan(const std::vector<FIS_IMAGE_DESC> &records) {
    gEraseBlockSize = kBlock;
    std::vector<std::string> names;
    for (const auto &r : records) names.push_back(velm::updater::flash::record_name(r));
    std::vector<UPDT_PATCH_ENTRY> table;
    for (size_t i = 0; i < records.size() && i < UPDT_PATCH_MAX; ++i) {
        UPDT_PATCH_ENTRY e{};
        e.name = names[i].c_str();
        e.file = ::strcasecmp(e.name, "RedBoot") == 0 ? "RedBoot.msys" : e.name;
        UPDTKeepPartitionInfo(&e, &records[i]);
        e.fneedupdate = records[i]._pad[0] & 1;
        table.push_back(e);
    }
    if (table.empty()) return;
    const std::vector<UPDT_PATCH_ENTRY> before = table;
    if (ErrUPDTAdjustPartitionSize(table.data(), static_cast<int>(table.size())) != 0) {
        if (std::memcmp(table.data(), before.data(), table.size() * sizeof table[0]) != 0)
            fail(kName, "failed re-planning changed the table");
        return;
    }
    long given = 0;
    int64_t shift = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const UPDT_PATCH_ENTRY &a = before[i], &b = table[i];
        given += b.delta;
        if (b.balance < 0) fail(kName, "an image is still short of room");
        if (b.balance != a.balance + b.delta) fail(kName, "balance and delta disagree");
        if (fixed(a) && (b.start != a.start || b.size != a.size || b.delta != 0)) fail(kName, "fixed partition moved");
        if (b.size != static_cast<uint32_t>(a.size + static_cast<uint32_t>(b.delta) * kBlock))
            fail(kName, "size does not follow the delta");
        if (b.start != static_cast<uint32_t>(a.start + static_cast<uint32_t>(shift) * kBlock))
            fail(kName, "start does not follow the partitions before it");
        if ((b.start != a.start || b.size != a.size) && !b.fneedupdate) fail(kName, "moved partition not rewritten");
        shift += b.delta;
    }
    if (given != 0) fail(kName, "blocks lost or made");
}

}  // namespace

int velm_fuzz_fis(const uint8_t *data, size_t size) {
    ScratchFile file(data, size);
    const int expected = expected_count(data, size);

    int used = -7;
    const int counted = VELMMTDGetPartitionInfo(file.path(), nullptr, 0, &used);
    if (counted != expected) fail(kName, "count differs from the records");
    if (counted < 0) return 0;
    if (used != counted * FIS_IMAGE_DESC_SIZE) fail(kName, "used bytes of the count");

    std::vector<FIS_IMAGE_DESC> records(static_cast<size_t>(counted) + 1);
    const int room = static_cast<int>(records.size() * sizeof(FIS_IMAGE_DESC));
    used = -7;
    if (VELMMTDGetPartitionInfo(file.path(), records.data(), room, &used) != counted ||
        used != counted * FIS_IMAGE_DESC_SIZE)
        fail(kName, "copying read disagrees with counting");
    records.resize(static_cast<size_t>(counted));
    for (int i = 0; i < counted; ++i) check_record(records[i], data + static_cast<size_t>(i) * FIS_IMAGE_DESC_SIZE);
    if (counted > 0) {
        std::vector<FIS_IMAGE_DESC> short_buf(static_cast<size_t>(counted));
        if (VELMMTDGetPartitionInfo(file.path(), short_buf.data(), (counted - 1) * FIS_IMAGE_DESC_SIZE + 255,
                                    &used) != -1)
            fail(kName, "a buffer one record short was accepted");
    }
    check_plan(records);
    return 0;
}
