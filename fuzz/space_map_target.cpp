// The space map: the spaces read from any file, written and read back, are
// as many, with the same device, first array and volume group text; and
// writing them once more gives the same map. (A first write may settle a
// hand-made map: a space without a type, or a volume path outside
// "/volume...", reads back as an iSCSI space; extra arrays of a space
// without a group are not written.) So a map the system writes always
// reads back whole.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "storage/space/internal.h"

using namespace velm::fuzz;
using velm::storage::space::map_document;

namespace {

constexpr const char *kName = "space_map";

struct Spaces {
    SPACE_INFO *list = nullptr;
    int count = 0;
    ~Spaces() { VELMSpaceInfoFree(list); }
};

void read_map(ScratchDir &dir, std::string_view text, Spaces &out) {
    out.count = VELMSpaceMapFileParse(dir.put("space_map.xml", text).c_str(), &out.list);
}

const RAID_INFO *first_raid(const SPACE_INFO *s) { return s->pRaidList ? s->pRaidList->pInfo : nullptr; }

bool same_text(const SPACE_INFO *a, const SPACE_INFO *b) {
    if (std::strcmp(a->szDevice, b->szDevice) != 0) return false;
    const RAID_INFO *ra = first_raid(a), *rb = first_raid(b);
    if ((ra == nullptr) != (rb == nullptr)) return false;
    if (ra && (std::strcmp(ra->szPath, rb->szPath) != 0 || std::strcmp(ra->szUuid, rb->szUuid) != 0 ||
               ra->level != rb->level))
        return false;
    if ((a->pVg == nullptr) != (b->pVg == nullptr)) return false;
    return !a->pVg || (std::strcmp(a->pVg->szPath, b->pVg->szPath) == 0 &&
                       std::strcmp(a->pVg->szUuid, b->pVg->szUuid) == 0 &&
                       a->pVg->totalSize == b->pVg->totalSize && a->pVg->isNormal == b->pVg->isNormal);
}

}  // namespace

int velm_fuzz_space_map(const uint8_t *data, size_t size) {
    ScratchDir dir;
    Spaces first;
    read_map(dir, std::string_view(reinterpret_cast<const char *>(data), size), first);
    if (first.count < 0) {
        if (first.list != nullptr) fail(kName, "failed read handed out spaces");
        return 0;
    }
    int listed = 0;
    for (const SPACE_INFO *s = first.list; s; s = s->pNext) ++listed;
    if (listed != first.count) fail(kName, "count differs from the list");

    const std::string written = map_document(first.list, false);
    Spaces second;
    read_map(dir, written, second);
    if (second.count != first.count) fail(kName, "written map reads back another number of spaces");
    for (const SPACE_INFO *a = first.list, *b = second.list; a; a = a->pNext, b = b->pNext)
        if (!same_text(a, b)) fail(kName, "written space reads back with other text");

    const std::string again = map_document(second.list, false);
    Spaces third;
    read_map(dir, again, third);
    const std::string settled = map_document(third.list, false);
    if (third.count != first.count || settled != again) {
        std::fprintf(stderr, "written:\n%s\nread back and written again:\n%s\n", again.c_str(), settled.c_str());
        fail(kName, "written map reads back other spaces");
    }
    return 0;
}
