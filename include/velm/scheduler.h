/* The task scheduler and power schedule library. */
#ifndef VELM_SCHEDULER_H
#define VELM_SCHEDULER_H

#include "velm/scheduler/schedule.h"

#endif
