#ifndef VELM_CORE_STRHASH_H
#define VELM_CORE_STRHASH_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
