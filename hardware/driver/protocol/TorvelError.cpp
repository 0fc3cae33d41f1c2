/*
 * Builds the error from the thread's last system error and the caller's text, which serves as both
 * message and kind text.
 */
#include "hardware/driver/protocol/TorvelError.h"

#include "hardware/driver/resources/DriverTexts.h"
#include "platform/kernel/FileSystem.h"

namespace {

HRESULT ResultOfLastSystemError()
{
    const int32_t error = static_cast<int32_t>(GetLastError());
    // Zero and negative values pass through unchanged; a positive 5 becomes 0x80070005 below.
    if (error <= 0)
        return static_cast<HRESULT>(error);
    return ToHResult(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFF));
}

} // namespace

TorvelError::TorvelError(const Kel::String& text, int32_t value) : XKel(0), m_text(text), m_value(value)
{
    m_code = ResultOfLastSystemError();
    m_message = text;
}

Kel::String TorvelError::KindText(int index) const
{
    if (index >= -1 && index <= 3)
        return m_text;
    return DriverText(DriverTextIds::kInvalidTorvelErrorKind);
}
