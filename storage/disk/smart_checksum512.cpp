/*
 * Sums 512 bytes modulo 256; SmartDataRead accepts a thresholds block at 0.
 */
#include "velm/storage/disk.h"

int VELMSmartChecksum512(const void *pBlock) {
    const auto *b = static_cast<const unsigned char *>(pBlock);
    unsigned char sum = 0;
    for (int i = 0; i < 512; ++i) sum = static_cast<unsigned char>(sum + b[i]);
    return sum;
}
