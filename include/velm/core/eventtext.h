#ifndef VELM_CORE_EVENTTEXT_H
#define VELM_CORE_EVENTTEXT_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
