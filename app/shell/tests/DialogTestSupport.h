#pragma once
// What the dialog tests share: the framework's real services, a settings registrar, a
// handler that keeps what it is sent, message boxes answered and recorded, and the user's
// clicks and modal runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/oem/OemNames.h"
#include "framework/client/QuonAccess.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/controls/Controls.h"

namespace dialog_test {

class TestFramework final : public quon_test::FrameworkServices {};

inline void UseFramework()
{
    static bool ready = [] {
        static auto* framework = new TestFramework;
        UseFrameworkObject(framework);
        framework->objects.RegisterClassObject(Quon::SRKeyFactory());
        Quon::RegisterFrameworkMessageClasses(&framework->objects);
        return true;
    }();
    ASSERT_TRUE(ready);
}

// The program's texts with the OEM names put in, as the program shows them.
inline void UseOemNames() { Kel::SetOemTokenReplacer(&Kel::ReplaceOemTokens); }

inline void Pump()
{
    for (int i = 0; i < 3; ++i)
        GetApplicationObject()->PumpWaitingMessages();
}

// Makes the dialog (modeless) and shows it in front, as a user would see it, so that the
// focus can move between its controls.
inline bool Open(TDialog& dialog)
{
    if (!dialog.Create())
        return false;
    dialog.Show(SW_SHOW);
    SetForegroundWindow(dialog.GetHandle());
    Pump();
    return true;
}

inline Kel::COMPtr<ISettingsRegistrar> NewRegistrar()
{
    Kel::COMPtr<ISettingsRegistrar> registrar;
    Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, registrar.ClearForOutputVoid());
    return registrar;
}

inline Kel::COMPtr<ISettingsRegistrarKey> Key(TQuonId id)
{
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdKey(id, 0));
    return key;
}

// Keeps every message it is given, in order.
class RecordingHandler final : public ISimpleMessageHandler {
public:
    std::vector<Kel::COMPtr<IMessage>> messages;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == ISimpleMessageHandler::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        messages.emplace_back(message);
        return 1;
    }

    // The value of the last message with the id sent as an unsigned 32-bit value; false when none.
    bool LastUint32(TQuonId id, uint32_t& value) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            TQuonId messageId = 0;
            (*it)->GetId(&messageId);
            if (messageId != id)
                continue;
            void* data = nullptr;
            if (FAILED((*it)->GetMsgData(&data)) || !data)
                return false;
            // The record: a descriptor word, then the value.
            value = static_cast<const uint32_t*>(data)[1];
            return true;
        }
        return false;
    }
};

// Answers message boxes with `answer` and keeps what they said.
class MessageBoxes {
public:
    MessageBoxes()
    {
        m_previous = SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            shown.push_back(request);
            return answer;
        });
    }
    ~MessageBoxes() { SetMessageBoxAnswerer(m_previous); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    std::vector<MessageBoxRequest> shown;
    int answer = IDOK;

private:
    MessageBoxAnswerer m_previous;
};

inline HWND Item(const TWindow& dialog, int id) { return GetDlgItem(dialog.GetHandle(), id); }

// A user's click on a control: near its left edge, where a check box or radio button has
// its box, half-way down.
inline void Click(HWND control)
{
    ASSERT_NE(control, nullptr);
    RECT client {};
    GetClientRect(control, &client);
    constexpr int kIndicatorX = 6;
    const TPoint middle(std::min<int>(kIndicatorX, client.right / 2), client.bottom / 2);
    SimulateMouse(control, WM_LBUTTONDOWN, middle, MK_LBUTTON);
    SimulateMouse(control, WM_LBUTTONUP, middle);
    Pump();
}

inline bool IsChecked(HWND button) { return SendMessage(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }
inline bool IsEnabled(HWND control) { return IsWindowEnabled(control) != FALSE; }

// Runs the dialog modally; `act` runs once it is up. A dialog still open afterwards is
// cancelled. Returns Execute's result.
inline int RunModal(TDialog& dialog, const std::function<void()>& act)
{
    class Trigger final : public TWindow {
    public:
        Trigger(TDialog& dialog, const std::function<void()>& act)
            : TWindow(static_cast<TWindow*>(nullptr)), m_dialog(dialog), m_act(act)
        {
        }

    protected:
        void EvTimer(UINT id) override
        {
            KillTimer(id);
            if (!m_dialog.GetHandle())
                return;
            m_act();
            if (m_dialog.GetHandle())
                m_dialog.Destroy(IDCANCEL);
        }

    private:
        TDialog& m_dialog;
        const std::function<void()>& m_act;
    } trigger(dialog, act);
    EXPECT_TRUE(trigger.Create());
    trigger.SetTimer(1, 1);
    return dialog.Execute();
}

// A picture of the window: drawing it must work, and the picture is not empty. With
// KYMAR_DIALOG_PICTURES naming a folder, it is kept there as `name`.png for a person to look at.
inline WindowImage Grab(HWND window, const std::string& name = {})
{
    WindowImage image;
    EXPECT_TRUE(GrabWindow(window, image));
    EXPECT_GT(image.width, 0);
    if (const char* folder = std::getenv("KYMAR_DIALOG_PICTURES"); folder && *folder && !name.empty()) {
        const std::string path = std::string(folder) + "/" + name + ".png";
        EXPECT_TRUE(SaveWindowPicture(window, std::u16string(path.begin(), path.end())));
    }
    return image;
}

} // namespace dialog_test
