#pragma once
// The fixture of the manager tests: a manager over a fake host, the user's cache folder in a
// temporary folder, and every message box answered and kept.
#include <gtest/gtest.h>

#include <memory>

#include "app/documents/manager/tests/ManagerFixture.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"

namespace manager_test {

// Every box the manager shows, through the program's box function or the window layer's.
struct ShownBox {
    std::u16string text;
    std::u16string caption;
    UINT style = 0;
    uint32_t boxId = 0;
    bool platform = false;
};

// A manager over a fake host, with the user's cache folder in a temporary folder and the
// boxes answered and kept.
class ManagerTestBase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetUpFramework();
        InstallFakeViews();
    }
    void SetUp() override
    {
        m_previous = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            boxes.push_back({call.text.ToU16String(), call.caption.ToU16String(), call.style, call.boxId, false});
            return appAnswer ? appAnswer : call.defaultAnswer;
        });
        m_platform = SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
            boxes.push_back({request.text, request.caption, request.style, 0, true});
            return platformAnswer;
        });
        manager = std::make_unique<KymarDocMan>(&host);
    }
    void TearDown() override
    {
        manager.reset();
        if (HasFailure())
            for (const ShownBox& box : boxes)
                ADD_FAILURE() << "message box: " << Kel::String(std::u16string_view(box.text)).NarrowText();
        Kel::SetAppMessageBox(m_previous);
        SetMessageBoxAnswerer(m_platform);
    }

    std::filesystem::path PathOf(const std::string& name) const { return folder.Path() / name; }

    // A new untitled recording without a window.
    DKymarDocument* NewRecording(DWORD flags = kCreateNoView)
    {
        return dynamic_cast<DKymarDocument*>(
            manager->CreateDocument(RecordingDataTemplate(), nullptr, nullptr, kCreateNew | flags));
    }

    TempFolder cache;
    ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.Path().string()};
    TempFolder folder;
    FakeHost host;
    std::unique_ptr<KymarDocMan> manager;
    std::vector<ShownBox> boxes;
    int appAnswer = 0;
    int platformAnswer = IDOK;

private:
    Kel::AppMessageBoxFunction m_previous;
    MessageBoxAnswerer m_platform;
};

} // namespace manager_test
