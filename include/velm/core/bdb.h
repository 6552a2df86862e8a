#ifndef VELM_CORE_BDB_H
#define VELM_CORE_BDB_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
