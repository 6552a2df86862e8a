#ifndef VELM_CORE_STAT_H
#define VELM_CORE_STAT_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
