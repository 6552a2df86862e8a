#ifndef VELM_CORE_CONF_H
#define VELM_CORE_CONF_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
