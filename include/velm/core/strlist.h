#ifndef VELM_CORE_STRLIST_H
#define VELM_CORE_STRLIST_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
