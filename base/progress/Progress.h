#pragma once
// Progress of long operations: IProgress, and ShowProgress, which shows a progress
// dialog only when the operation is expected to take a noticeable time.
#include <functional>
#include <memory>

#include "base/string/KelString.h"
#include "framework/interfaces/AutoKelString.h"
#include "platform/com/Com.h"
#include "platform/ui/Module.h"

struct IProgress : IUnknown {
    static constexpr IID iid = MakeGuid("6C0A9E52-58D3-4B8E-9A41-2F7B3D1C8E65");

    // Advances by one step; 1 once the user cancelled, else 0.
    virtual HRESULT Step() = 0;
    // Shows the percent done; 1 once the user cancelled, else 0.
    virtual HRESULT SetProgress(LONG percent) = 0;
    virtual HRESULT SetMessage(IAutoKelString* message) = 0;

protected:
    ~IProgress() = default;
};

namespace Kel {

class ProgressDlg;

class ShowProgress : public IProgress {
public:
    // No dialog yet; it appears when an update finds the operation slow.
    ShowProgress(unsigned steps, const String& title, const String& message, bool noCancel = false,
                 TModule* module = nullptr);
    virtual ~ShowProgress();
    ShowProgress(const ShowProgress&) = delete;
    ShowProgress& operator=(const ShowProgress&) = delete;

    // Not counted: the object lives as long as its owner keeps it.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT Step() override;
    HRESULT SetProgress(LONG percent) override;
    HRESULT SetMessage(IAutoKelString* message) override;

    // The question asked, with Yes and No, before a cancel takes effect.
    void SetCancelConfirmation(const String& text, const String& caption);

    double Progress() const { return m_progress; }
    bool IsCancelled() const { return m_cancelled != 0; }
    ProgressDlg* Dialog() const { return m_dialog.get(); }

    // The millisecond tick count behind the timing rules (GetTickCount by default).
    using TickSource = std::function<DWORD()>;
    static void SetTickSource(TickSource source);

private:
    friend class ProgressDlg;
    HRESULT Update(double percent);
    void ShowDialog(double percent);

    double m_progress = 0;
    double m_step = 0;
    std::unique_ptr<ProgressDlg> m_dialog;
    DWORD m_start = 0;
    DWORD m_nextUpdate = 0;
    String m_title;
    String m_message;
    BYTE m_cancelled = 0;
    BYTE m_noCancel = 0;
    TModule* m_module = nullptr;
    String m_confirmText;
    String m_confirmCaption;
};

}  // namespace Kel
