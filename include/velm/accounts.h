/* The accounts, directory services and shared folders library. */
#ifndef VELM_ACCOUNTS_H
#define VELM_ACCOUNTS_H

#include "velm/accounts/ea.h"
#include "velm/accounts/group.h"
#include "velm/accounts/nss.h"
#include "velm/accounts/user.h"

#endif
