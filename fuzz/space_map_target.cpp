// The space map: the spaces read from any file, written again and read back,
// are the same spaces (the same count and, written once more, the same
// text), so a map the system writes always reads back whole.
#include <string>

#include "fuzz/fuzz_util.h"
#include "fuzz/targets.h"
#include "storage/space/internal.h"

using namespace velm::fuzz;

namespace {

constexpr const char *kName = "space_map";

struct Spaces {
    SPACE_INFO *list = nullptr;
    int count = 0;
    ~Spaces() { VELMSpaceInfoFree(list); }
};

void read_map(const std::string &path, Spaces &out) { out.count = VELMSpaceMapFileParse(path.c_str(), &out.list); }

}  // namespace

int velm_fuzz_space_map(const uint8_t *data, size_t size) {
    ScratchDir dir;
    Spaces first;
    read_map(dir.put("space_map.xml", std::string_view(reinterpret_cast<const char *>(data), size)), first);
    if (first.count < 0) {
        if (first.list != nullptr) fail(kName, "failed read handed out spaces");
        return 0;
    }
    int listed = 0;
    for (const SPACE_INFO *s = first.list; s; s = s->pNext) ++listed;
    if (listed != first.count) fail(kName, "count differs from the list");

    const std::string written = velm::storage::space::map_document(first.list, false);
    Spaces again;
    read_map(dir.put("space_map.xml", written), again);
    if (again.count != first.count) fail(kName, "written map reads back another number of spaces");
    if (velm::storage::space::map_document(again.list, false) != written)
        fail(kName, "written map reads back other spaces");
    return 0;
}
