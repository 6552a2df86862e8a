/* Service control. */
#ifndef VELM_SERVICES_SERVICE_H
#define VELM_SERVICES_SERVICE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the service's run key is "yes" or "pause", else 0. */
int VLIBServiceIsEnabled(const char *szService);

#ifdef __cplusplus
}
#endif

#endif
