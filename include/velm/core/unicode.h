#ifndef VELM_CORE_UNICODE_H
#define VELM_CORE_UNICODE_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
