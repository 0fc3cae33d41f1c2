#pragma once
// The data marker of a document: a position and channel with a value (the persisted
// MarkerInfo of the marker message), drawn on screen as a small masked picture that puts
// back what it covered.
#include <cstdint>

#include "framework/client/messages/DocumentMessages.h"
#include "platform/ui/Dc.h"
#include "platform/ui/Win.h"
#include "platform/ui/gdi/GdiObjects.h"

namespace Kymar {

inline constexpr UINT kMarkerMaskBitmap = 6011;
inline constexpr UINT kMarkerImageBitmap = 6012;

struct IDataMarker : IUnknown {
    static constexpr IID iid = MakeGuid("2D3B7EC2-BF24-11CF-97E6-00C0DF492697");
    // 0x80004005 when the marker is not placed.
    virtual HRESULT GetMarkerPosition(uint32_t* position, int32_t* channel) = 0;
    virtual HRESULT GetMarkerValue(short* value) = 0;

protected:
    // The deleting destructor's slot.
    virtual ~IDataMarker() = default;

public:
    virtual void DrawMarker(TDC& dc, POINT point) = 0;
    virtual void RestoreMarker(TDC& dc, POINT point) = 0;
    virtual void DrawMarkerAt(TDC& dc, POINT point) = 0;
    virtual void RestoreMarkerAt(TDC& dc, POINT point) = 0;
    virtual void InvalidateMarker(HWND window, POINT point) = 0;
    virtual bool HitTestMarker(POINT point, POINT markerPoint) = 0;
    virtual SIZE GetMarkerSize() = 0;
};

class Marker final : public IDataMarker, public MarkerInfo {
public:
    Marker() = default;
    ~Marker() override = default;

    // Lives inside its document: not counted, unless the document's object is set as its
    // outer, which then counts for it and answers every other interface.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return m_outer ? m_outer->AddRef() : 1; }
    ULONG Release() override { return m_outer ? m_outer->Release() : 1; }
    void SetOuter(IUnknown* outer) { m_outer = outer; }

    HRESULT GetMarkerPosition(uint32_t* position, int32_t* channel) override;
    HRESULT GetMarkerValue(short* value) override;
    void DrawMarker(TDC& dc, POINT point) override;
    void RestoreMarker(TDC& dc, POINT point) override;
    void DrawMarkerAt(TDC& dc, POINT point) override;
    void RestoreMarkerAt(TDC& dc, POINT point) override;
    void InvalidateMarker(HWND window, POINT point) override;
    bool HitTestMarker(POINT point, POINT markerPoint) override;
    SIZE GetMarkerSize() override;

    bool IsPlaced() const { return flag != 0; }
    // Loads the shared pictures on first use and makes this marker's save-under bitmap.
    void LoadBitmaps(HINSTANCE__* instance);
    // The hit-test rectangle with the save-under bitmap's size.
    RECT GetMarkerRect(POINT point) const;

private:
    RECT DrawRect(POINT point) const;

    TBitmap m_saveUnder;
    IUnknown* m_outer = nullptr; // not counted
    bool m_loaded = false;
};

} // namespace Kymar
