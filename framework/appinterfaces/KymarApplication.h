#pragma once
// The host's own faces of the application object: the units library of the program, and
// the source of the configuration report's sections for the report window.
#include "framework/appinterfaces/ConfigInfo.h"
#include "framework/interfaces/UnitLibraryInterfaces.h"

struct IKymarApplication : IUnknown {
    static constexpr IID iid = MakeGuid("F77FA56B-F72F-42F8-AF63-E5D83682FE5C");
    // The reserved argument is ignored (callers pass 0). E_FAIL and null without a library.
    virtual HRESULT GetUnitLibrary(LONG reserved, IUnitLibrary** library) = 0;

protected:
    ~IKymarApplication() = default;
};

// The controlling object of the application: every section of the report, the hardware's
// and the open documents' with them.
struct IConfigInfoSource : IUnknown {
    static constexpr IID iid = MakeGuid("D8366D70-ED7A-11D2-B846-008048C36FE8");
    virtual HRESULT Reserved3(IUnknown* reserved) = 0; // E_NOTIMPL
    virtual HRESULT EnumConfigInfos(IQuonConfigDialog* collector) = 0;

protected:
    ~IConfigInfoSource() = default;
};
