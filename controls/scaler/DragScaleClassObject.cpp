/*
 * Offers the installed drag-scale provider to modules through one static class object. Each call
 * looks the provider up anew, so it may be installed after this object is constructed; until then
 * the calls with a valid output pointer answer E_FAIL.
 */
#include "controls/scaler/DragScaleClassObject.h"

#include "controls/scaler/DragScaleControl.h"
#include "framework/client/ClassObjectT.h"

namespace {

class DragScaleClassObject final : public ClassObjectT<IDragScaleClassObject> {
public:
    // The id passed here is 0; ClassIdValue supplies the real one when asked.
    DragScaleClassObject() : ClassObjectT(0, nullptr, u"DragScale") {}

    // The output is nulled before the provider is looked up, so a caller finds null when there is
    // none.
    HRESULT CreateDragScale(HWND parent, int32_t origin, int32_t extraLength, int32_t flags, int32_t cookie,
                            IDragScale** scale) override
    {
        if (!scale)
            return E_POINTER;
        *scale = nullptr;
        KelControls::DragScaleProvider* provider = KelControls::GetDragScaleProvider();
        return provider ? provider->CreateDragScale(parent, origin, extraLength, flags, cookie, scale) : E_FAIL;
    }
    HRESULT CreateScale(int32_t origin, int32_t extraLength, int32_t flags, IScale** scale) override
    {
        if (!scale)
            return E_POINTER;
        *scale = nullptr;
        KelControls::DragScaleProvider* provider = KelControls::GetDragScaleProvider();
        return provider ? provider->CreateScale(origin, extraLength, flags, scale) : E_FAIL;
    }
    // Unlike the two creating calls, this leaves the output untouched when no provider is
    // installed.
    HRESULT GetDigitHeight(int32_t* height) override
    {
        if (!height)
            return E_POINTER;
        KelControls::DragScaleProvider* provider = KelControls::GetDragScaleProvider();
        if (!provider)
            return E_FAIL;
        *height = provider->GetDigitHeight();
        return S_OK;
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }

protected:
    // Dynamic ids exist only once the framework runs.
    TQuonId ClassIdValue() const override { return KymarIds::DragScaleClassId(); }
    bool AnswersInterface(REFIID riid) const override { return riid == IDragScaleClassObject::iid; }
};

DragScaleClassObject gDragScaleClassObject;

}  // namespace

namespace KelControls {
IDragScaleClassObject* GetDragScaleClassObject() { return &gDragScaleClassObject; }
}  // namespace KelControls
