/*
 * Turns numeric device codes into text by table lookup, with a fallback phrase when no row
 * matches. Errors are searched row by row, selectors by binary search. The plain-stream overloads
 * do the writing; the format-stream overloads hand them the current argument's stream and then end
 * that argument.
 */
#include "hardware/driver/protocol/DeviceNames.h"

#include <algorithm>

#include "hardware/driver/protocol/DeviceNameTables.h"

using namespace DeviceNameTables;

namespace {

// Unlisted codes in this band are the unit's reserved ones and are not named at all.
constexpr int32_t kSilentBandLow = -1999;
constexpr int32_t kSilentBandHigh = -512;

const char16_t* FindDeviceErrorText(int32_t code)
{
    const DeviceErrorRow* end = kDeviceErrorRows + kDeviceErrorRowCount;
    const DeviceErrorRow* row =
        std::find_if(kDeviceErrorRows, end, [code](const DeviceErrorRow& entry) { return entry.code == code; });
    return row == end ? nullptr : row->text;
}

const char16_t* FindSelectorName(uint32_t code)
{
    const DeviceSelectorRow* end = kDeviceSelectorRows + kDeviceSelectorRowCount;
    // The binary search relies on the selector rows staying in ascending order of code.
    const DeviceSelectorRow* row = std::lower_bound(
        kDeviceSelectorRows, end, code, [](const DeviceSelectorRow& entry, uint32_t key) { return entry.code < key; });
    // The search stops at the first row not below the code, which may be a higher one, so equality
    // is tested again.
    return row == end || row->code != code ? nullptr : row->name;
}

} // namespace

void DeviceErrorNames(Kel::WOStream& stream, int32_t code)
{
    if (const char16_t* text = FindDeviceErrorText(code)) {
        stream << text;
        return;
    }
    // Tested after the table, so a listed code inside the band still gets its text.
    if (code >= kSilentBandLow && code <= kSilentBandHigh)
        return;
    stream << u"Unhandled /s MyMessage Error code " << static_cast<int>(code);
}

void DeviceErrorNames(Kel::OFormatStream& stream, int32_t code)
{
    DeviceErrorNames(stream.ArgumentStream(), code);
    // Advances even when nothing was written, so a silent code still uses up its argument.
    stream.NextArgument();
}

void DeviceSelectorNames(Kel::WOStream& stream, uint32_t code)
{
    if (const char16_t* name = FindSelectorName(code)) {
        stream << name;
        return;
    }
    stream << u"unknown code " << static_cast<unsigned>(code);
}

void DeviceSelectorNames(Kel::OFormatStream& stream, uint32_t code)
{
    DeviceSelectorNames(stream.ArgumentStream(), code);
    stream.NextArgument();
}
