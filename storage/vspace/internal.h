// Private helpers of the virtual-space layers.
#pragma once

#include <string>

#include "common/owners.h"
#include "velm/storage/ssd_cache.h"
#include "velm/storage/vspace.h"

namespace velm::storage::vspace {

// A layer is present when the hash holds a device for it; an empty device
// is no layer (a cache created without configuration records one).
const char *layer_device(const VLIBCSzHash *hash, const VIRTUAL_SPACE_LAYER_IMPL &impl);

// The table entries as one range, without the terminator.
const VIRTUAL_SPACE_LAYER_IMPL *table_begin();
const VIRTUAL_SPACE_LAYER_IMPL *table_end();

// The slots of the SSD-cache layer (fcache_layer.cpp).
int fcache_create(const VSPACE_CREATE_ARGS *args, char *out, int cbOut);
int fcache_delete(const VSPACE_DELETE_ARGS *args);
int fcache_load(const VSPACE_CREATE_ARGS *args, char *out, int cbOut);
int fcache_unload(const VSPACE_DELETE_ARGS *args);
int fcache_change(const VSPACE_CHANGE_ARGS *args);
int fcache_statistics(const VSPACE_STAT_ARGS *args, int *flag);
int fcache_stage(int stage);
int fcache_may_act(const VSPACE_MAY_ACT_ARGS *args);
int fcache_supported(void);
int fcache_conf_search(const VSPACE_SEARCH_ARGS *args, void **found);
void *fcache_conf_get(void);
void fcache_conf_free(void *config);
int fcache_spare(void);

// The SSD-cache library, opened for one look-up and closed when the
// handle goes. `entry` logs and yields null when the symbol is missing.
class FlashCacheLibrary {
public:
    FlashCacheLibrary() = default;
    ~FlashCacheLibrary() { VELMSpaceInternalDlClose(handle_); }
    FlashCacheLibrary(const FlashCacheLibrary &) = delete;
    FlashCacheLibrary &operator=(const FlashCacheLibrary &) = delete;
    template <typename Fn>
    Fn entry(const char *symbol, const char *source, int line);

private:
    void *lookup(const char *symbol, const char *source, int line);
    void *handle_ = nullptr;
};

template <typename Fn>
Fn FlashCacheLibrary::entry(const char *symbol, const char *source, int line) {
    return reinterpret_cast<Fn>(lookup(symbol, source, line));
}

#define VELM_FLASHCACHE_ENTRY(lib, Fn, symbol) (lib).entry<Fn>(symbol, kVelmSourceName, __LINE__)

}  // namespace velm::storage::vspace

namespace velm::storage::vspace {

// The layer table in stack order (HA, SNAPSHOT_ORG, FCACHE).
struct LayerKind {
    int type;
    const char *name;
};
extern const LayerKind kLayerTable[3];

}  // namespace velm::storage::vspace
