#ifndef VELM_CORE_STR_H
#define VELM_CORE_STR_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
