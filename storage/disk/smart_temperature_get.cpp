// The temperature attributes 194 and 190.
#include <cstdlib>

#include "velm/storage/disk.h"

namespace {

// Uses the first attribute with this id; a null table or an absent id gives -1. atoi takes the
// leading number of the raw text, so "35 (Min 20)" gives 35.
int temperature_of(const SMART_VALUES *values, int id) {
    if (!values) return -1;
    for (const SMART_ATTRIBUTE &a : values->attr) {
        if (a.id != id) continue;
        char text[VELM_SMART_RAW_TEXT_MAX];
        VELMSmartAttribRawValueGet(text, &a);
        return std::atoi(text);
    }
    return -1;
}

}  // namespace

int VELMSmartTemperature194Get(const SMART_VALUES *pValues) { return temperature_of(pValues, 194); }
int VELMSmartTemperature190Get(const SMART_VALUES *pValues) { return temperature_of(pValues, 190); }
