#pragma once
#include "platform/com/Unknown.h"

// The one interface of the test server's class object.
struct ITestCounter : IUnknown {
    static constexpr IID iid = MakeGuid("7A0C5E61-2D4B-4F7E-9B1A-3C5D6E7F8091");
    virtual ULONG Calls() = 0;
};

inline constexpr CLSID kTestServerClsid = MakeGuid("7A0C5E62-2D4B-4F7E-9B1A-3C5D6E7F8091");
