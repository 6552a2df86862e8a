// The working copy of a join request and the join's steps (win_join.cpp,
// win_join_tools.cpp).
#pragma once

#include <string>

namespace velm::domain {

struct Join {
    bool join = false;
    bool no_service_control = false;
    std::string name, account, password, dcs, kdcs, fqdn, netbios;
};

// Which [global] the rewrite makes.
enum class Road { Ads, Rpc, Leave };

// The realm of the domain into j.fqdn; false when no target answered.
bool get_realm(Join &j);
// The NetBIOS name of the domain asked of the targets (comma-separated);
// it is also written to the private workgroup file.
bool query_netbios(const std::string &targets, std::string &netbios);
// True when the appliance's own NetBIOS name equals the domain's.
bool same_as_host(const std::string &netbios);
// True when the appliance's DNS name resolves, but not to its addresses.
bool dns_host_conflict(const std::string &fqdn);
bool write_krb5_conf(const Join &j, bool with_addresses, bool second_try);
bool krb5_login(const Join &j, bool with_addresses);
// Runs the join against the domain with a temporary configuration.
bool join_command(const Join &j, bool ads, bool signing);
// Rewrites [global] of the file-sharing configuration for the road.
bool modify_global(const Join &j, Road road, bool signing);

}  // namespace velm::domain
