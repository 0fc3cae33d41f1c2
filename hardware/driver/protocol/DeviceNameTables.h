#pragma once
// The rows of the unit's device-error and selector tables.
#include <cstddef>
#include <cstdint>

namespace DeviceNameTables {

struct DeviceErrorRow {
    int32_t code;
    const char16_t* text;
};
struct DeviceSelectorRow {
    uint32_t code;
    const char16_t* name;
};

extern const DeviceErrorRow kDeviceErrorRows[];
extern const size_t kDeviceErrorRowCount;
// In ascending order of code.
extern const DeviceSelectorRow kDeviceSelectorRows[];
extern const size_t kDeviceSelectorRowCount;

} // namespace DeviceNameTables
