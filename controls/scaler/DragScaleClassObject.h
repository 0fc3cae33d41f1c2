#pragma once
// The class object through which modules make the host's drag-scale windows and scales;
// the recording window's provider makes them.
#include "framework/client/messages/MessageClassIds.h"
#include "framework/interfaces/ObjectFactory.h"
#include "platform/ui/Win.h"

struct IDragScale;
struct IScale;

struct IDragScaleClassObject : IQuonClassObject {
    static constexpr IID iid = MakeGuid("EBAD47D2-A398-11D3-80C0-005004AD3C53");
    // With flag 0x8000 the scale is built on the given window itself.
    virtual HRESULT CreateDragScale(HWND parent, int32_t origin, int32_t extraLength, int32_t flags, int32_t cookie,
                                    IDragScale** scale) = 0;
    // A windowless scale (for printing).
    virtual HRESULT CreateScale(int32_t origin, int32_t extraLength, int32_t flags, IScale** scale) = 0;
    // The height of the digit "0" in the scale font.
    virtual HRESULT GetDigitHeight(int32_t* height) = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;

protected:
    ~IDragScaleClassObject() = default;
};

namespace KymarIds {
inline TQuonId DragScaleClassId() { return KymarClassId<9>::ClassId(); }
}  // namespace KymarIds

namespace KelControls {
// The program's drag-scale class object, in the list of class objects that the program
// registers; a program that uses it calls this once so that it is linked in.
IDragScaleClassObject* GetDragScaleClassObject();
}  // namespace KelControls
