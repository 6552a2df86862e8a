// One layer line's value: "SPACE:<dev>,HA:<dev>,...,REFERENCE:<path>".
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/chain.h"
#include "common/diag.h"
#include "storage/vspace/internal.h"
#include "velm/storage/space_layer.h"

// Converts a layer line's value between text and its parsed forms, a hash for lookups by name and
// a linked list that keeps the order of the text. Parsing fills either or both, and writing goes
// from the hash back to text in table order. The list owns its strings and must be released with
// the free function here.
VELM_SOURCE_NAME("vspace_layer_entry");

using velm::storage::vspace::kLayerTable;

namespace {

// A name outside the table gives -1, and the parser keeps such an entry in the list instead of
// rejecting it.
int layer_type_of(const std::string &name) {
    for (const auto &k : kLayerTable)
        if (name == k.name) return k.type;
    return -1;
}

}  // namespace

extern "C" void VELMVirtualSpaceLayerEntryListFree(VIRTUAL_SPACE_LAYER_ENTRY **ppList) {
    if (ppList == nullptr) return;
    velm::free_chain(*ppList, [](VIRTUAL_SPACE_LAYER_ENTRY *node) {
        free(node->szName);
        free(node->szValue);
    });
    *ppList = nullptr;
}

// Adds to the hash without clearing it, so a caller reusing one must clear it between lines.
// *ppList is set only after a complete parse; callers should start it at null, since a bad item
// returns 0 without touching it.
extern "C" int VELMVirtualSpaceLayerEntryParse(const char *szEntry, VLIBCSzHash **ppHash,
                                               VIRTUAL_SPACE_LAYER_ENTRY **ppList) {
    if (szEntry == nullptr || (ppHash != nullptr && *ppHash == nullptr)) return VLIBC_FAIL(VELMERR_BAD_PARAMETERS);
    VIRTUAL_SPACE_LAYER_ENTRY *list = nullptr;
    VIRTUAL_SPACE_LAYER_ENTRY **tail = &list;
    std::string_view rest = szEntry;
    bool bad = false;
    for (;;) {
        size_t comma = rest.find(',');
        std::string item(rest.substr(0, comma));
        // Only the first colon splits, so a value may hold colons but no commas: "REFERENCE:/a:b"
        // gives the name REFERENCE and the value "/a:b".
        size_t colon = item.find(':');
        if (colon == std::string::npos) {
            VELM_LOG(LOG_ERR, "bad entry [%s]", item.c_str());
            bad = true;
            break;
        }
        std::string name = item.substr(0, colon), value = item.substr(colon + 1);
        if (ppHash != nullptr) VLIBCSzHashSetValue(ppHash, name.c_str(), value.c_str());
        auto *node = static_cast<VIRTUAL_SPACE_LAYER_ENTRY *>(calloc(1, sizeof(VIRTUAL_SPACE_LAYER_ENTRY)));
        // The node is not linked yet, so it is freed apart from the list. calloc left szName null,
        // which makes freeing it harmless when the first strdup failed.
        if (node == nullptr || (node->szName = strdup(name.c_str())) == nullptr ||
            (node->szValue = strdup(value.c_str())) == nullptr) {
            VELM_LOG(LOG_ERR, "failed to strdup entry [%s], errno=%m", item.c_str());
            if (node != nullptr) free(node->szName);
            free(node);
            VELMVirtualSpaceLayerEntryListFree(&list);
            return -1;
        }
        node->type = layer_type_of(name);
        *tail = node;
        // Pointing at the new node's link appends the next entry without walking the list, keeping
        // text order.
        tail = &node->pNext;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // A bad item ends the parse: what came before stays in the hash, the
    // partial list is dropped, and the parse still counts as done.
    if (bad || ppList == nullptr) {
        VELMVirtualSpaceLayerEntryListFree(&list);
    } else {
        *ppList = list;
    }
    return 0;
}

// Writes SPACE first, then the layers in table order, then REFERENCE, whatever order the hash
// holds. Other keys, such as the UUID a lookup adds, are left out. The caller frees the result;
// null means an empty hash or no memory.
extern "C" char *VELMVirtualSpaceLayerEntryTostr(const VLIBCSzHash *pHash) {
    if (pHash == nullptr || VLIBCSzHashCount(pHash) == 0) return nullptr;
    std::string text;
    if (const char *space = VLIBCSzHashGetValue(pHash, "SPACE")) text = std::string("SPACE:") + space;
    for (const auto &k : kLayerTable) {
        // An empty device is no layer: writing it would make "" the top device.
        const char *value = VLIBCSzHashGetValue(pHash, k.name);
        if (value != nullptr && value[0] != '\0') text += std::string(",") + k.name + ":" + value;
    }
    if (const char *reference = VLIBCSzHashGetValue(pHash, "REFERENCE")) text += std::string(",REFERENCE:") + reference;
    char *out = strdup(text.c_str());
    if (out == nullptr) VELM_LOG(LOG_ERR, "failed to malloc, err=%m");
    return out;
}
