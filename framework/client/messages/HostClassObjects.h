#pragma once
// Class objects of the main program that modules reach through the framework: progress
// windows with a COM count.
#include "base/progress/Progress.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/interfaces/ObjectFactory.h"

struct IProgressClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("D9CF6C34-C00C-4792-A17D-9D8311972BF2");
    // A new progress with one reference; with allowCancel the window offers Cancel.
    virtual HRESULT CreateProgress(ULONG steps, IAutoKelString* title, IAutoKelString* message,
                                   VARIANT_BOOL allowCancel, IProgress** progress) = 0;

protected:
    ~IProgressClass() = default;
};

// The library's progress window, counted: its window goes with its last reference.
class Progress final : public Kel::ShowProgress {
public:
    Progress(ULONG steps, const Kel::String& title, const Kel::String& message, bool allowCancel)
        : ShowProgress(steps, title, message, !allowCancel)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

private:
    static constexpr ULONG kDestroyed = 0xC0000001;
    ULONG m_refs = 0;
};

namespace KymarIds {
inline TQuonId ProgressClassId() { return KymarClassId<16>::ClassId(); }
} // namespace KymarIds
