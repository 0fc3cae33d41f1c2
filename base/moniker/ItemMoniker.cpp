/*
 * Wraps the selection text in an item moniker and joins two monikers into one, clearing the output
 * pointer before any step that can fail.
 */
#include "base/moniker/ItemMoniker.h"

#include <string>

HRESULT MakeItemMoniker(const TimeDate& start, const TimeDate& end, uint32_t channelMask, bool utc,
                               const SelectionRecord* options, const char16_t* bs, IMoniker** moniker)
{
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    Kel::String text;
    HRESULT hr = MakeItemMonikerString(start, end, channelMask, utc, options, bs, text);
    if (FAILED(hr))
        return hr;
    // A view doesn't promise a closing zero, which CreateItemMoniker needs; the copy supplies it.
    const std::u16string item(text.View());
    return CreateItemMoniker(kItemDelimiter, item.c_str(), moniker);
}

HRESULT ComposeMoniker(IMoniker* left, IMoniker* right, IMoniker** composite)
{
    if (!composite)
        return E_POINTER;
    *composite = nullptr;
    if (!left || !right)
        return E_FAIL;
    // ComposeWith hands the composite out with the reference the caller keeps.
    return left->ComposeWith(right, FALSE, composite);
}
