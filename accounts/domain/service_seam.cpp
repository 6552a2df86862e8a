// The service control that the membership drives: pausing and resuming the
// file services with a reason, starting and stopping winbindd. It goes
// through one table so that tests can watch the calls.
#include "service_seam.h"

#include "internal.h"
#include "velm/services/service_control.h"

namespace velm::domain {

namespace {

int start(const char *service) { return VLIBServiceStart(service, 0); }
int stop(const char *service) { return VLIBServiceStop(service, 0); }

ServiceOps g_ops{VLIBServicePauseByReason, VLIBServiceResumeByReason, start, stop};

}  // namespace

ServiceOps set_service_ops(const ServiceOps &ops) {
    ServiceOps old = g_ops;
    g_ops = ops;
    return old;
}

int service_pause(const char *service, const char *reason) { return g_ops.pause(service, reason); }
int service_resume(const char *service, const char *reason) { return g_ops.resume(service, reason); }
int service_start(const char *service) { return g_ops.start(service); }
int service_stop(const char *service) { return g_ops.stop(service); }

}  // namespace velm::domain
