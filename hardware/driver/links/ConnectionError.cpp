#include "hardware/driver/links/ConnectionError.h"

#include "base/string/StringArray.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "platform/resource/Module.h"

namespace {

constexpr UINT kFirstKindText = 19818;
constexpr int32_t kKindTextCount = 15;
constexpr int32_t kLastKindWithText = 13;
constexpr UINT kInvalidKindText = 19833;

const Kel::StringArray& KindTexts()
{
    static const Kel::StringArray texts(resource::ProgramModule(), kFirstKindText, kKindTextCount);
    return texts;
}

} // namespace

Kel::String ConnectionError::Text() const
{
    if (!m_text.IsEmpty())
        return m_text;
    if (m_kind >= 0 && m_kind <= kLastKindWithText)
        return KindTexts()[m_kind];
    return DriverText(kInvalidKindText);
}
