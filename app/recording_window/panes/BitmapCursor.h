#pragma once
// A cursor drawn by inverting the pixels under a bitmap: showing draws it, hiding draws it
// once more at the same place, which puts the pixels back.
#include <cstdint>

#include "platform/ui/Dc.h"
#include "platform/ui/Geometry.h"

namespace Kymar {

class Cursor {
public:
    virtual ~Cursor() = default;

    // Nothing when shown already.
    void Show(TDC& dc, const TPoint& position);
    // Nothing when hidden.
    void Hide(TDC& dc);
    bool IsShown() const { return m_shown; }
    const TPoint& Position() const { return m_position; }
    // Forgets a shown cursor whose pixels were painted over.
    void Forget() { m_shown = false; }

protected:
    virtual void Draw(TDC& dc) = 0;

    bool m_shown = false;
    TPoint m_position{0, 0};
};

class BitmapCursor : public Cursor {
public:
    BitmapCursor(HINSTANCE module, uint32_t bitmapId, int hotSpotX, int hotSpotY);

protected:
    void Draw(TDC& dc) override;

private:
    uint32_t m_bitmapId;
    HINSTANCE m_module;
    TPoint m_hotSpot;
};

} // namespace Kymar
