/* The services and network library. */
#ifndef VELM_SERVICES_H
#define VELM_SERVICES_H

#include "velm/services/plugin.h"
#include "velm/services/servicecfg.h"

#endif
