#pragma once
// COMDebugClass: carried by the program's COM classes; announces each object's
// construction (event 0x80030000) and destruction (0x80030003), with the object's address
// as event data, to the framework's debug subject, when the framework is there.
#include "framework/interfaces/QuonLib.h"

class COMDebugClass : public IObjInfo {
public:
    COMDebugClass();
    virtual ~COMDebugClass();

    // The class-name text as a new BSTR.
    HRESULT GetObjectClassName(BSTR* name) override;
    virtual const char16_t* DebugClassName() const { return u"Unamed object"; }

    // The debug subject of this file, fetched once; null while the framework is unreachable.
    static ISubject* DebugSubject();
    // Lets the framework hand its own subject to its own file's copy before any of its
    // objects exist, so that building the framework never asks COM for the framework.
    static void SetDebugSubject(ISubject* subject);
};
