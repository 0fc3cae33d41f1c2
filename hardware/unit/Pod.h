#pragma once
// A pod: a small signal conditioner on the unit's front-end bus that serves one input. What
// the driver asks of one; the pod driver gives the rest.
#include <cstdint>

#include "hardware/unit/OptionsContainer.h"

class Pod : public OptionsContainer {
public:
    using OptionsContainer::OptionsContainer;
    ~Pod() override = default;

    // Whether the pod told which input it serves; only then is it attached there.
    virtual bool IsIdentified() = 0;
    // Whether a pod answers at its slot.
    virtual bool IsPresent() = 0;
    virtual int32_t Slot() const = 0;
    virtual int32_t InputNumber() const = 0;
};
