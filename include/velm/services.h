/* The services and network library. */
#ifndef VELM_SERVICES_H
#define VELM_SERVICES_H

#include "velm/services/dns.h"
#include "velm/services/firewall.h"
#include "velm/services/ftp.h"
#include "velm/services/iscsi.h"
#include "velm/services/net.h"
#include "velm/services/netservice.h"
#include "velm/services/plugin.h"
#include "velm/services/service.h"
#include "velm/services/service_control.h"
#include "velm/services/service_initjob.h"
#include "velm/services/servicecfg.h"
#include "velm/services/serviceconf.h"
#include "velm/services/time.h"

#endif
