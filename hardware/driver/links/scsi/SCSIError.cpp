/*
 * Picks an error's text by kind: the base class's below 14, a table entry from 14 to 21 (18 gives
 * index 4), one resource text above.
 */
#include "hardware/driver/links/scsi/SCSIError.h"

#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/statics/DriverStatics.h"

namespace {

constexpr UINT kBadScsiErrorCodeText = 19808;

} // namespace

Kel::String SCSIError::Text() const
{
    if (Kind() < kAdapterNotFound)
        return ConnectionError::Text();
    if (Kind() <= kConditionError)
        return DriverStatics::ScsiErrorTexts()[Kind() - kAdapterNotFound];
    return DriverText(kBadScsiErrorCodeText);
}
