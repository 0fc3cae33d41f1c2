#pragma once
// The site of a hosted view: the host's window that a framework view's client window is
// made in, and through which the hosted view asks about and asks for activation.
#include "framework/interfaces/DocumentInterfaces.h"

struct IClientWindowSite : IUnknown {
    static constexpr IID iid = MakeGuid("5C0E8A17-3D62-4B9F-A1E4-7F2B96D0C3A8");
    // The hosted view's window face, with a reference; none while the site closes.
    virtual HRESULT GetHostedWindow(IClientWindow** window) = 0;
    // The window that the hosted client window is made in.
    virtual HRESULT GetFrame(HWND* frame) = 0;
    virtual HRESULT ActivateView() = 0;
    // S_OK when the site's view is the program's active view, else S_FALSE.
    virtual HRESULT IsActiveView() = 0;

protected:
    ~IClientWindowSite() = default;
};
