/*
 * Settles an error's text when it is asked for, so an error made from kind and detail alone still
 * has one.
 */
#include "hardware/driver/links/ConnectionError.h"

#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/statics/DriverStatics.h"

namespace {

// Bounds the table index: the table must hold at least 14 texts.
constexpr int32_t kLastKindWithText = 13;
constexpr UINT kInvalidKindText = 19833;

} // namespace

Kel::String ConnectionError::Text() const
{
    if (!m_text.IsEmpty())
        return m_text;
    if (m_kind >= 0 && m_kind <= kLastKindWithText)
        return DriverStatics::ConnectionErrorTexts()[m_kind];
    return DriverText(kInvalidKindText);
}
