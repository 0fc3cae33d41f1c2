#pragma once
// The faces of a find criterion and of its class object, and the find flags that tell how
// a find treats the criterion's result.
#include <cstdint>

#include "app/data/interfaces/IKymarData.h"
#include "base/string/KelString.h"
#include "framework/interfaces/ObjectFactory.h"
#include "platform/ui/Win.h"

namespace Kymar {

// The family of the criteria's class ids and the category their class objects belong to.
inline constexpr GUID kFindClassFamily = MakeGuid("E137F080-4BA6-11D3-80AD-005004AD3C53");
inline constexpr GUID kFindCriterionCategory = MakeGuid("BDD6A900-4AF4-11D3-80AD-005004AD3C53");

// Find flags.
inline constexpr uint32_t kFindUsesDirection = 0x01;
inline constexpr uint32_t kFindForward = 0x02;
inline constexpr uint32_t kFindBackward = 0x04;
inline constexpr uint32_t kFindAnyChannel = 0x08;
inline constexpr uint32_t kFindPlace = 0x20;
inline constexpr uint32_t kFindStayInRecord = 0x40;

// The answers of Find.
inline constexpr HRESULT kFound = 0;
inline constexpr HRESULT kNotFound = 1;

struct IKymarFind : IPersistObject {
    static constexpr IID iid = MakeGuid("341DBB00-454E-11D3-80AB-005004AD3C53");
    // direction 1 forward, anything else backward; kFound with the position, or kNotFound.
    virtual HRESULT Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start, uint32_t* found) = 0;
    // The parameters into and out of the sub-dialog's controls, addressed through the find dialog.
    virtual HRESULT InitDialog(HWND dialog) = 0;
    virtual HRESULT ReadDialog(HWND dialog) = 0;
    // 0 when the criterion handled the message, 1 when not.
    virtual HRESULT OnDialogCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IKymarFind() = default;
};

struct IFindClass : IPersistClassObject {
    static constexpr IID iid = MakeGuid("13385F30-454D-11D3-80AB-005004AD3C53");
    virtual HRESULT GetCategoryName(Kel::String* name) = 0;
    virtual HRESULT GetName(Kel::String* name) = 0;
    virtual HRESULT GetDescription(int32_t direction, Kel::String* text) = 0;
    // Null when the criterion has no parameters.
    virtual HRESULT GetDialogTemplate(const char16_t** name) = 0;
    virtual HRESULT GetFlags(uint32_t* flags) = 0;
    virtual HRESULT ResetDefaults() = 0;

protected:
    ~IFindClass() = default;
};

} // namespace Kymar
