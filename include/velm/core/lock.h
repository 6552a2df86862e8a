#ifndef VELM_CORE_LOCK_H
#define VELM_CORE_LOCK_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
