#ifndef VELM_CORE_BASE64_H
#define VELM_CORE_BASE64_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
