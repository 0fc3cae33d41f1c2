#include "hardware/driver/links/ScanOptions.h"

#include <algorithm>

Kel::String LowerCasedKey(const Kel::String& key)
{
    std::u16string text = key.ToU16String();
    for (char16_t& ch : text)
        if (ch >= u'A' && ch <= u'Z')
            ch = static_cast<char16_t>(ch - u'A' + u'a');
    return Kel::String(std::u16string_view(text));
}

bool ScanOptions::Accepts(const Kel::String& key) const
{
    if (specificUnits.empty())
        return true;
    if (key.IsEmpty())
        return false;
    return std::find(specificUnits.begin(), specificUnits.end(), key) != specificUnits.end();
}

void ScanOptions::AddSpecificUnit(const Kel::String& key) { specificUnits.push_back(LowerCasedKey(key)); }
