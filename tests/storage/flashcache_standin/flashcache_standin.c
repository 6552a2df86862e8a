/* A stand-in for the closed SSD-cache library, built for tests and
 * installed at its path. It shares the product's record header.
 *
 * State in /tmp/flashcache.state, one record a line, fields separated by
 * one space, "-" for an empty text:
 *   config <name> <ssd uuid> <cache dev> <space uuid> <cached dev> <reference>
 *          <mode> <w0> <w1> <w2> <loadable> <size> <disks>
 *   cache <device> <ssd dev> <under> <name> <destroy flag> <KiB>
 *   cachesize <bytes>          what VELMFlashCacheCacheSizeGet answers
 *   permem <factor>            VELMFlashCacheCountByMemSize answers budget * factor
 *   fail <entry point>         that entry point answers -1
 * Every call is appended to /tmp/flashcache.log, one line each, and with
 * "fc " before it to /tmp/layer_events.log, shared with the other stand-ins. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velm/storage/ssd_cache.h"

#define STATE "/tmp/flashcache.state"
/* Caps configs, caches and fail lines separately. While loading, lines past the cap are ignored; a
   new cache or config past it is refused with -1. */
#define MAX_RECORDS 32

/* One running cache as the state file records it. The device path is the key by which unload and
   stat find it. */
typedef struct {
    char device[128], ssd[128], under[128], name[128];
    int destroy;
    unsigned long long kib;
} CACHE;

/* These statics are only a working copy of the state file. Each entry point that uses them calls
   load() first, so nothing carries over in memory, and a test can edit the file between calls or
   read it from another process. */
static FLASHCACHE_CONFIG configs[MAX_RECORDS];
static CACHE caches[MAX_RECORDS];
static int nConfigs, nCaches;
static unsigned long long cacheSize, perMem = 1;
static char fails[MAX_RECORDS][64];
static int nFails;

/* Writes one line to each log. The entry points call it before they look at the fail list, so a
   call that is made to fail is logged as well. If the first log cannot be opened, the second is
   not written either. */
static void log_call(const char *fmt, ...) {
    FILE *log = fopen("/tmp/flashcache.log", "a");
    if (log == NULL) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(log, fmt, ap);
    va_end(ap);
    fputc('\n', log);
    fclose(log);
    log = fopen("/tmp/layer_events.log", "a");
    if (log == NULL) return;
    fputs("fc ", log);
    /* The first vfprintf has used up the argument list, so it must be started again for the second
       log. */
    va_start(ap, fmt);
    vfprintf(log, fmt, ap);
    va_end(ap);
    fputc('\n', log);
    fclose(log);
}

/* An empty text would vanish between two spaces when the line is read back, shifting the later
   fields and making the field count wrong. The "-" holds its place. */
static const char *out_text(const char *s) { return s != NULL && s[0] != '\0' ? s : "-"; }
/* Copies at most size - 1 characters and always ends the text: of 200 characters, a 128-byte field
   keeps 127. The size must be at least 1. */
static void copy_text(char *field, size_t size, const char *s) {
    size_t n = strlen(s);
    if (n >= size) n = size - 1;
    memcpy(field, s, n);
    field[n] = '\0';
}
static void in_text(char *field, size_t size, const char *s) { copy_text(field, size, strcmp(s, "-") == 0 ? "" : s); }

/* Replaces everything in memory with what the file says. The reset comes before the check of the
   file, so a missing file means an empty state with the default factor of 1, not the leftovers of
   an earlier call. */
static void load(void) {
    FILE *in = fopen(STATE, "r");
    char line[8192];
    nConfigs = nCaches = nFails = 0;
    cacheSize = 0;
    perMem = 1;
    if (in == NULL) return;
    while (fgets(line, sizeof line, in) != NULL) {
        /* Each buffer has room for the 4199 characters that the format allows plus the end mark.
           They take 14 * 4200 = 58,800 bytes of stack. */
        char f[14][4200];
        int n;
        line[strcspn(line, "\n")] = '\0';
        n = sscanf(line, "%4199s %4199s %4199s %4199s %4199s %4199s %4199s %4199s %4199s %4199s %4199s %4199s %4199s %4199s",
                   f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13]);
        /* A line counts only if both its keyword and its number of fields fit: 14 for config, 7
           for cache, 2 for the settings. Any other line is skipped without a message and is gone
           after the next save(). */
        if (n == 14 && strcmp(f[0], "config") == 0 && nConfigs < MAX_RECORDS) {
            FLASHCACHE_CONFIG *c = &configs[nConfigs++];
            /* The line does not carry every member, pNext among them, so the slot is cleared
               before it is filled. */
            memset(c, 0, sizeof *c);
            in_text(c->szName, sizeof c->szName, f[1]);
            in_text(c->szSsdSpaceUuid, sizeof c->szSsdSpaceUuid, f[2]);
            in_text(c->szCacheDevice, sizeof c->szCacheDevice, f[3]);
            in_text(c->szSpaceUuid, sizeof c->szSpaceUuid, f[4]);
            in_text(c->szCachedDevice, sizeof c->szCachedDevice, f[5]);
            in_text(c->szReference, sizeof c->szReference, f[6]);
            c->mode = atoi(f[7]);
            c->words[0] = atoi(f[8]);
            c->words[1] = atoi(f[9]);
            c->words[2] = atoi(f[10]);
            c->loadable = atoi(f[11]);
            c->size = strtoull(f[12], NULL, 10);
            in_text(c->szDiskList, sizeof c->szDiskList, f[13]);
        } else if (n == 7 && strcmp(f[0], "cache") == 0 && nCaches < MAX_RECORDS) {
            CACHE *c = &caches[nCaches++];
            in_text(c->device, sizeof c->device, f[1]);
            in_text(c->ssd, sizeof c->ssd, f[2]);
            in_text(c->under, sizeof c->under, f[3]);
            in_text(c->name, sizeof c->name, f[4]);
            c->destroy = atoi(f[5]);
            c->kib = strtoull(f[6], NULL, 10);
        } else if (n == 2 && strcmp(f[0], "cachesize") == 0) {
            cacheSize = strtoull(f[1], NULL, 10);
        } else if (n == 2 && strcmp(f[0], "permem") == 0) {
            perMem = strtoull(f[1], NULL, 10);
        } else if (n == 2 && strcmp(f[0], "fail") == 0 && nFails < MAX_RECORDS) {
            copy_text(fails[nFails++], sizeof fails[0], f[1]);
        }
    }
    fclose(in);
}

/* Rewrites the whole file from memory, so load() must have run in the same call. The fail lines
   are written back too: a failure set by a test stays in force until the test removes it. */
static void save(void) {
    FILE *out = fopen(STATE, "w");
    int i;
    if (out == NULL) return;
    for (i = 0; i < nConfigs; ++i) {
        const FLASHCACHE_CONFIG *c = &configs[i];
        fprintf(out, "config %s %s %s %s %s %s %d %d %d %d %d %llu %s\n", out_text(c->szName),
                out_text(c->szSsdSpaceUuid), out_text(c->szCacheDevice), out_text(c->szSpaceUuid),
                out_text(c->szCachedDevice), out_text(c->szReference), c->mode, c->words[0], c->words[1], c->words[2],
                c->loadable, (unsigned long long)c->size, out_text(c->szDiskList));
    }
    for (i = 0; i < nCaches; ++i)
        fprintf(out, "cache %s %s %s %s %d %llu\n", out_text(caches[i].device), out_text(caches[i].ssd),
                out_text(caches[i].under), out_text(caches[i].name), caches[i].destroy, caches[i].kib);
    /* The defaults, 0 and 1, are left out because load() sets the same values when the lines are
       absent. */
    if (cacheSize != 0) fprintf(out, "cachesize %llu\n", cacheSize);
    if (perMem != 1) fprintf(out, "permem %llu\n", perMem);
    for (i = 0; i < nFails; ++i) fprintf(out, "fail %s\n", fails[i]);
    fclose(out);
}

/* The name must match the fail line exactly. */
static int failing(const char *entry) {
    int i;
    for (i = 0; i < nFails; ++i)
        if (strcmp(fails[i], entry) == 0) return 1;
    return 0;
}

/* A null device finds nothing. The result points into the array, so it is good only until records
   are moved or loaded again. */
static CACHE *cache_by_device(const char *device) {
    int i;
    for (i = 0; device != NULL && i < nCaches; ++i)
        if (strcmp(caches[i].device, device) == 0) return &caches[i];
    return NULL;
}

/* A new cache on `under`, named after the count of caches made so far. */
static int start_cache(const char *verb, const char *ssd, const char *under, unsigned long long kib, char *name,
                       int cbName) {
    CACHE *c;
    /* Both refusals come before any change, so a failed start leaves the state file as it was. */
    if (failing(verb) || nCaches >= MAX_RECORDS) return -1;
    c = &caches[nCaches++];
    /* The count has already been raised, so the first cache is cachedev_1 with the name cache_1. */
    snprintf(c->device, sizeof c->device, "/dev/mapper/cachedev_%d", nCaches);
    snprintf(c->ssd, sizeof c->ssd, "%s", ssd);
    snprintf(c->under, sizeof c->under, "%s", under);
    snprintf(c->name, sizeof c->name, "cache_%d", nCaches);
    c->destroy = 1;
    c->kib = kib;
    /* The caller gets the device path, not the cache name, cut to cbName if it is too long. */
    snprintf(name, (size_t)cbName, "%s", c->device);
    save();
    return 0;
}

int VELMFlashCacheCreate(const FLASHCACHE_CREATE_REQUEST *request, char *name, int cbName) {
    load();
    log_call("create %s %s %d %d %llu %d %d %d %d", request->szCacheDevice, request->szUnderDevice,
             request->reserved1, request->reserved2, (unsigned long long)request->sizeKiB, request->mode,
             request->words[0], request->words[1], request->words[2]);
    /* Create and load share one helper; passing the entry point's own name lets a fail line hit
       one of them without the other. */
    return start_cache("VELMFlashCacheCreate", request->szCacheDevice, request->szUnderDevice, request->sizeKiB, name,
                       cbName);
}

int VELMFlashCacheLoad(const char *cacheDevice, const char *under, char *name, int cbName) {
    load();
    log_call("load %s %s", cacheDevice, under);
    /* Loading gives no size, so the record stores 0 KiB. */
    return start_cache("VELMFlashCacheLoad", cacheDevice, under, 0, name, cbName);
}

int VELMFlashCacheUnload(const char *device) {
    CACHE *c;
    load();
    log_call("unload %s", device);
    c = cache_by_device(device);
    /* An unknown device is an error here, the same -1 as a forced failure. Otherwise the last
       record fills the gap, which changes the order: removing the first of three leaves the third,
       then the second. */
    if (failing("VELMFlashCacheUnload") || c == NULL) return -1;
    *c = caches[--nCaches];
    save();
    return 0;
}

/* Only logs and answers. The cache records stay as they are; a record goes away through unload. */
int VELMFlashCacheDestroy(const char *name) {
    load();
    log_call("destroy %s", name);
    return failing("VELMFlashCacheDestroy") ? -1 : 0;
}

/* Returns 1 with a new record that the caller frees, 0 when no cache matches, or -1 on failure.
   With 0, *stat is not written, so the caller has to set it beforehand. */
int VELMFlashCacheStatGet(const FLASHCACHE_QUERY *query, FLASHCACHE_STAT **stat) {
    CACHE *c;
    load();
    log_call("stat %d %d %d %s", query->kind, query->reserved1, query->reserved2, out_text(query->szKey));
    if (failing("VELMFlashCacheStatGet")) return -1;
    /* Only a query by cache device can find something; other kinds end in the 0 below. */
    c = query->kind == FLASHCACHE_QUERY_CACHE_DEVICE ? cache_by_device(query->szKey) : NULL;
    if (c == NULL) return 0;
    *stat = calloc(1, sizeof **stat);
    if (*stat == NULL) return -1;
    snprintf((*stat)->szSsdDevice, sizeof (*stat)->szSsdDevice, "%s", c->ssd);
    snprintf((*stat)->szCacheName, sizeof (*stat)->szCacheName, "%s", c->name);
    (*stat)->destroy = c->destroy;
    return 1;
}

void VELMFlashCacheStatFree(FLASHCACHE_STAT *stat) { free(stat); }

int VELMFlashCacheConfigGet(int reserved, FLASHCACHE_CONFIG **config) {
    /* tail points at the link to fill next, so records are appended in file order and the first
       one needs no special case. */
    FLASHCACHE_CONFIG *head = NULL, **tail = &head;
    int i;
    load();
    log_call("config-get %d", reserved);
    if (failing("VELMFlashCacheConfigGet")) return -1;
    for (i = 0; i < nConfigs; ++i) {
        FLASHCACHE_CONFIG *c = malloc(sizeof *c);
        if (c == NULL) break;
        *c = configs[i];
        /* The record was copied whole, so its link is cleared to end the list here until another
           record is added. */
        c->pNext = NULL;
        *tail = c;
        tail = &c->pNext;
    }
    *config = head;
    return nConfigs;
}

void VELMFlashCacheConfigFree(FLASHCACHE_CONFIG *config) {
    while (config != NULL) {
        /* The link has to be read before the record holding it is freed. */
        FLASHCACHE_CONFIG *next = config->pNext;
        free(config);
        config = next;
    }
}

/* Stored by the cached space's reference path. */
int VELMFlashCacheConfigSet(const FLASHCACHE_CONFIG *config) {
    int i;
    load();
    log_call("config-set %s %s %s %s %d %d %s", out_text(config->szName), out_text(config->szSpaceUuid),
             out_text(config->szReference), out_text(config->szCacheDevice), config->mode, config->loadable,
             out_text(config->szDiskList));
    if (failing("VELMFlashCacheConfigSet")) return -1;
    /* A config with the same reference is replaced in its slot; otherwise i stops at nConfigs and
       a new slot is used. i can reach MAX_RECORDS only if the table is full and nothing matched. */
    for (i = 0; i < nConfigs; ++i)
        if (strcmp(configs[i].szReference, config->szReference) == 0) break;
    if (i == MAX_RECORDS) return -1;
    if (i == nConfigs) ++nConfigs;
    configs[i] = *config;
    /* The caller's record may be part of a list; its link means nothing in this table. */
    configs[i].pNext = NULL;
    save();
    return 0;
}

/* Each kind reads its own query field: szKey for the space UUID, szReference for the reference. A
   null text or any other kind matches nothing, so a delete with such a query removes nothing. */
static int matches(const FLASHCACHE_QUERY *query, const FLASHCACHE_CONFIG *c) {
    switch (query->kind) {
    case FLASHCACHE_QUERY_SPACE_UUID: return query->szKey != NULL && strcmp(c->szSpaceUuid, query->szKey) == 0;
    case FLASHCACHE_QUERY_REFERENCE: return query->szReference != NULL && strcmp(c->szReference, query->szReference) == 0;
    default: return 0;
    }
}

int VELMFlashCacheConfigDelete(const FLASHCACHE_QUERY *query) {
    int i, removed = 0;
    load();
    log_call("config-delete %d %s %s", query->kind, out_text(query->szKey), out_text(query->szReference));
    if (failing("VELMFlashCacheConfigDelete")) return -1;
    for (i = 0; i < nConfigs;) {
        if (matches(query, &configs[i])) {
            /* The last record moves into the gap and i stays, so the moved record is tested too.
               With A, B, C where A and C match, C takes A's place, is removed in turn, and B is
               left; the answer is 2. */
            configs[i] = configs[--nConfigs];
            ++removed;
        } else {
            ++i;
        }
    }
    save();
    /* No match gives 0, which is not an error. */
    return removed;
}

/* Searches the list that the caller passes in, not the records just loaded. *found points into
   that list, so it must not be used after the list is freed, and it is not written when the answer
   is 0. */
int VELMFlashCacheConfSearch(const FLASHCACHE_QUERY *query, FLASHCACHE_CONFIG *config, FLASHCACHE_CONFIG **found) {
    load();
    log_call("conf-search %d %s", query->kind, out_text(query->szReference));
    for (; config != NULL; config = config->pNext) {
        if (matches(query, config)) {
            *found = config;
            return 1;
        }
    }
    return 0;
}

/* The setting is not stored; the log line is the only trace that a test can check. */
int VELMFlashCacheDoSysctlSet(int setting, int value, const char *name, const char *device) {
    load();
    log_call("sysctl %d %d %s %s", setting, value, name, device);
    return failing("VELMFlashCacheDoSysctlSet") ? -1 : 0;
}

uint64_t VELMFlashCacheCacheSizeGet(int reserved) {
    load();
    log_call("cache-size %d", reserved);
    /* Comes from the cachesize line, or is 0 without one. */
    return cacheSize;
}

uint64_t VELMFlashCacheCountByMemSize(uint64_t memBytes, int blockSize) {
    load();
    log_call("count-by-mem %llu %d", (unsigned long long)memBytes, blockSize);
    /* With a factor of 2, a budget of 1,000,000 bytes answers 2,000,000; without a permem line the
       budget comes back unchanged. The block size is only logged. */
    return memBytes * perMem;
}
