// The table of service-control operations the membership calls (see
// service_seam.cpp). Until the library's service control is linked in, the
// operations fail with VELMERR_NOT_SUPPORTED.
#pragma once

namespace velm::domain {

struct ServiceOps {
    int (*pause)(const char *service, const char *reason);
    int (*resume)(const char *service, const char *reason);
    int (*start)(const char *service);
    int (*stop)(const char *service);
};

// Puts the operations in place; the previous ones.
ServiceOps set_service_ops(const ServiceOps &ops);

}  // namespace velm::domain
