#pragma once
// Hearing when the mouse leaves a window: TrackMouseEvent with TME_LEAVE asks for one
// WM_MOUSELEAVE, sent when the mouse next leaves the window.
#include "platform/ui/Win.h"

inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr DWORD TME_LEAVE = 0x00000002;

struct TRACKMOUSEEVENT {
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = 0;
};

BOOL TrackMouseEvent(TRACKMOUSEEVENT* request);
