#pragma once
// The program's palette: trace colours for channels, other colours for decorations.
#include "platform/com/Com.h"

using COLORREF = DWORD;

struct IColourLibrary : IUnknown {
    static constexpr IID iid = MakeGuid("4EBE8A1C-A218-4A6C-A970-12116A1A59BC");
    // E_POINTER for a null output; indices wrap around the count.
    virtual HRESULT GetTraceColourCount(SHORT* count) = 0;
    virtual HRESULT GetOtherColourCount(SHORT* count) = 0;
    virtual HRESULT GetTraceColour(USHORT index, COLORREF* colour) = 0;
    virtual HRESULT GetOtherColour(USHORT index, COLORREF* colour) = 0;

protected:
    ~IColourLibrary() = default;
};
