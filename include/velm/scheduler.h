/* The task scheduler and power schedule library. */
#ifndef VELM_SCHEDULER_H
#define VELM_SCHEDULER_H

#include "velm/scheduler/schedule.h"
#include "velm/scheduler/power.h"
#include "velm/scheduler/task.h"
#include "velm/scheduler/backend.h"

#endif
