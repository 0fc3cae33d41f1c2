#pragma once
// An object that makes an independent copy of itself: settings held by a document that are
// copied with the document's settings.
#include "framework/interfaces/QuonLib.h"

struct ICloneable : IUnknown {
    static constexpr IID iid = MakeGuid("6F0E5C1A-3B2D-4C8E-9A71-D2E4B5C60F13");
    // A new object with one reference, copied from this one.
    virtual HRESULT Clone(ICloneable** copy) = 0;

protected:
    ~ICloneable() = default;
};
