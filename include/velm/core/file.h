#ifndef VELM_CORE_FILE_H
#define VELM_CORE_FILE_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
