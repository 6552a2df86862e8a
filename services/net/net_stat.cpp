/*
 * Reads the kernel's per-interface traffic counters into an array of records. VELMNetStatInit
 * allocates such an array, VELMNetStatGetAll fills it from the front and sorts the filled part by
 * name, and VELMNetStatFree releases it.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/diag.h"
#include "services/net/internal.h"

VELM_SOURCE_NAME("net_stat");

extern "C" VELM_NET_STAT *VELMNetStatInit(int nItem) {
    VLIBC_ARG_CHECK_TEXT(nItem != 0, "0 != nItem", nullptr);
    // A negative count would become a huge allocation.
    VLIBC_ARG_CHECK_TEXT(nItem > 0, "0 < nItem", nullptr);
    // calloc zeroes names and counters, so only the valid flag needs setting.
    auto *table = static_cast<VELM_NET_STAT *>(std::calloc(static_cast<size_t>(nItem), sizeof(VELM_NET_STAT)));
    if (!table) {
        VLIBC_ERR_SET(VELMERR_OUT_OF_MEMORY);
        return nullptr;
    }
    for (int i = 0; i < nItem; ++i) table[i].valid = 1;
    return table;
}

namespace {

// Parses one line after the two headers into the record: 1 stored, 0 passed
// over, -1 malformed.
int parse_line(char *line, VELM_NET_STAT *pRec) {
    char *colon = std::strchr(line, ':');
    if (!colon) return -1;
    *colon = '\0';
    // Names are padded on the left for alignment, so the blanks are skipped.
    const char *name = line + std::strspn(line, " \t");
    if (std::strstr(name, "mon.")) return 0;
    long long rx_bytes, rx_packets, tx_bytes, tx_packets;
    // The six starred columns are the remaining receive counters; they are read past and not
    // counted, so a full match returns 4.
    if (std::sscanf(colon + 1, "%lld %lld %*s %*s %*s %*s %*s %*s %lld %lld", &rx_bytes, &rx_packets, &tx_bytes,
                    &tx_packets) != 4)
        return -1;
    // The record is written only after the whole line has parsed, so a malformed line leaves it
    // unchanged.
    std::snprintf(pRec->szName, sizeof pRec->szName, "%.15s", name);
    pRec->rxBytes = rx_bytes;
    pRec->rxPackets = rx_packets;
    pRec->txBytes = tx_bytes;
    pRec->txPackets = tx_packets;
    return 1;
}

}  // namespace

extern "C" int VELMNetStatGetAll(VELM_NET_STAT *pStat, int nItem) {
    VLIBC_ARG_NONNULL(pStat, -1);
    VLIBC_ARG_CHECK_TEXT(nItem > 0, "0 < nItem", -1);
    FILE *fp = std::fopen(velm::net::kProcNetDev, "re");
    if (!fp) return VLIBC_FAIL(VELMERR_OPEN);
    char line[512];
    int count = 0;
    int skipped = 0;
    bool bad = false;
    // The count is tested first: once the array is full, reading stops and further interfaces are
    // left out without an error.
    while (count < nItem && std::fgets(line, sizeof line, fp)) {
        if (skipped < 2) {
            ++skipped;
            continue;
        }
        int rc = parse_line(line, &pStat[count]);
        if (rc < 0) {
            bad = true;
            break;
        }
        // A line passed over adds 0, so the next interface reuses the same record.
        count += rc;
    }
    if (std::ferror(fp)) bad = true;
    std::fclose(fp);
    if (bad) return VLIBC_FAIL(VELMERR_FORMAT);
    std::qsort(pStat, static_cast<size_t>(count), sizeof *pStat, [](const void *a, const void *b) {
        return std::strcmp(static_cast<const VELM_NET_STAT *>(a)->szName,
                           static_cast<const VELM_NET_STAT *>(b)->szName);
    });
    return count;
}

extern "C" void VELMNetStatFree(VELM_NET_STAT *pStat) { std::free(pStat); }
