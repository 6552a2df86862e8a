// Private state and helpers of the high-availability hooks.
#pragma once

#include "velm/storage/ha.h"

namespace velm::storage::ha {

// The loaded library, null when not loaded.
extern void *gHADLHandle;

// Raises this process's CPU and I/O priority for the length of a hook call
// when it is a storage management handler, and puts them back afterwards.
class PriorityScope {
public:
    PriorityScope();
    ~PriorityScope();
    PriorityScope(const PriorityScope &) = delete;
    PriorityScope &operator=(const PriorityScope &) = delete;

private:
    bool raised_ = false;
    int nice_ = 0;
    int ioprio_ = 0;
};

}  // namespace velm::storage::ha
