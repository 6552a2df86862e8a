#ifndef VELM_CORE_PROC_H
#define VELM_CORE_PROC_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
