// The data advise holder: who is told, with what, and how often.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ole/RunningObjectTable.h"
#include "platform/ui/clipboard/tests/TestDataObject.h"

namespace {

// Records what it is told. The test's reference from new is separate from the holder's, so the
// count shows whether the holder let go.
class Sink final : public ComObject<IAdviseSink> {
public:
    std::vector<std::u16string> texts; // the text each change carried; "-" for no data
    std::function<void()> onChange;

    void OnDataChange(FORMATETC*, STGMEDIUM* medium) override
    {
        // The empty medium of ADVF_NODATA lands here, and so would a failed GetData.
        if (medium->tymed != TYMED_HGLOBAL) {
            texts.push_back(u"-");
        } else {
            const auto* chars = static_cast<const char16_t*>(GlobalLock(medium->hGlobal));
            texts.emplace_back(chars);
            GlobalUnlock(medium->hGlobal);
        }
        // Runs inside the notification, so a test can call back into the holder in the middle of
        // its walk.
        if (onChange)
            onChange();
    }
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IUnknown*) override {}
    void OnSave() override {}
    void OnClose() override {}
};

FORMATETC Text() { return {CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// Four sinks that differ only in their flags get the same two changes.
TEST(DataAdviseHolder, SinksAreToldAsTheyAsked)
{
    auto* data = new TestDataObject(u"now", "");
    IDataAdviseHolder* holder = nullptr;
    ASSERT_EQ(CreateDataAdviseHolder(&holder), S_OK);
    auto* plain = new Sink;
    auto* primed = new Sink;
    auto* once = new Sink;
    auto* noData = new Sink;
    FORMATETC text = Text();
    DWORD c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    ASSERT_EQ(holder->Advise(data, &text, 0, plain, &c1), S_OK);
    ASSERT_EQ(holder->Advise(data, &text, ADVF_PRIMEFIRST, primed, &c2), S_OK);
    ASSERT_EQ(holder->Advise(data, &text, ADVF_ONLYONCE, once, &c3), S_OK);
    ASSERT_EQ(holder->Advise(data, &text, ADVF_NODATA, noData, &c4), S_OK);
    // Without ADVF_PRIMEFIRST, advising alone tells the sink nothing.
    EXPECT_TRUE(plain->texts.empty());
    EXPECT_EQ(primed->texts, std::vector<std::u16string>{u"now"});

    EXPECT_EQ(holder->SendOnDataChange(data, 0, 0), S_OK);
    EXPECT_EQ(holder->SendOnDataChange(data, 0, 0), S_OK);
    EXPECT_EQ(plain->texts, (std::vector<std::u16string>{u"now", u"now"}));
    // One call on advising and one for each of the two changes: 1 + 2 = 3.
    EXPECT_EQ(primed->texts.size(), 3u);
    EXPECT_EQ(once->texts, std::vector<std::u16string>{u"now"});
    EXPECT_EQ(noData->texts, (std::vector<std::u16string>{u"-", u"-"}));
    EXPECT_EQ(holder->Unadvise(c3), OLE_E_NOCONNECTION); // gone after its one change

    EXPECT_EQ(holder->Unadvise(c1), S_OK);
    EXPECT_EQ(holder->Unadvise(c1), OLE_E_NOCONNECTION);
    // A null format is refused before anything is stored, so no reference to the sink is taken.
    EXPECT_EQ(holder->Advise(data, nullptr, 0, plain, &c1), E_INVALIDARG);
    holder->Release(); // lets every remaining sink go
    // A count of 0 shows that the test held the last reference: the holder gave back its own on
    // each way out, whether by Unadvise, after the single change or in its destructor.
    for (Sink* sink : {plain, primed, once, noData})
        EXPECT_EQ(sink->Release(), 0u);
    data->Release();
}

// Covers the walk over a copy of the list together with the check against the live one.
TEST(DataAdviseHolder, ASinkMayUnadviseItselfAndOthersWhileBeingTold)
{
    auto* data = new TestDataObject(u"t", "");
    IDataAdviseHolder* holder = nullptr;
    ASSERT_EQ(CreateDataAdviseHolder(&holder), S_OK);
    auto* first = new Sink;
    auto* second = new Sink;
    FORMATETC text = Text();
    DWORD a = 0, b = 0;
    holder->Advise(data, &text, 0, first, &a);
    holder->Advise(data, &text, 0, second, &b);
    // The first sink removes itself while its own call is running, then the second, which is still
    // waiting in the copied list.
    first->onChange = [&] {
        holder->Unadvise(a);
        holder->Unadvise(b);
    };
    EXPECT_EQ(holder->SendOnDataChange(data, 0, 0), S_OK);
    EXPECT_EQ(first->texts.size(), 1u);
    EXPECT_TRUE(second->texts.empty()); // unadvised before its turn
    holder->Release();
    // Both the list's reference and the one taken for the walk must be gone, also for the sink
    // that was passed over.
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
    data->Release();
}

} // namespace
