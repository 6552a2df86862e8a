/* Layout checks for records whose bytes are fixed by code built elsewhere:
 * the kernel and its drivers, the closed libraries, the flash and disk
 * formats. The expected sizes and offsets are those of the appliance, a
 * 32-bit big-endian PowerPC, so the checks are active only when compiling
 * for it (./run target-check); other hosts keep their natural layout. */
#ifndef VELM_CORE_LAYOUT_H
#define VELM_CORE_LAYOUT_H

#include <stddef.h>

#if defined(__powerpc__) && !defined(__powerpc64__) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define VELM_APPLIANCE_LAYOUT 1
#endif

#ifdef __cplusplus
#define VELM_LAYOUT_ASSERT(cond) static_assert(cond, #cond)
#else
#define VELM_LAYOUT_ASSERT(cond) _Static_assert(cond, #cond)
#endif

#endif
