// Any bytes as a stored find request: the criterion is made through the framework's
// factory from the stream. A request that fails to read keeps every field it held; one that
// reads is kept in a small document's settings and run there. Never a crash. An odd first
// byte patches a sound stored request with the rest of the input, so that most inputs reach
// the criteria.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/editing/find/FindCriteria.h"
#include "app/editing/find/FindRequest.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/QuonAccess.h"
#include "platform/ui/Application.h"

namespace {

using namespace datainfo_test;
using namespace Kymar;

class FindWorld final : public DataInfoTest {
public:
    FindWorld()
    {
        SetUpTestSuite();
        SetUp();
        RegisterFindClasses(GetObjectFactory());
        LinkFindRequestClass();
        document = DocumentWith({SegmentOf(300, 2, 0, kRecordStart), SegmentOf(130, 2, 0, kRecordStart, 2000),
                                 SegmentOf(45, 2, 0, kRecordStart, 3000)});
        KymarMemData& data = *document->GetMemData();
        data.AddComment(Kel::String(u"drug given"), 0, PackPosition(0, 20), 0, kPersistentNumbered);
        data.AddComment(Kel::String(u"wash"), -1, PackPosition(1, 5), 0, kPersistentNumbered);
        data.AddComment(Kel::String(u""), 1, PackPosition(2, 7), 0, 0x80000000);
    }
    void TestBody() override {}

    std::unique_ptr<DKymarDocument> document;
};

FindWorld& World()
{
    static FindWorld* world = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static TApplication application(u"find fuzz");
        static FindWorld made;
        return &made;
    }();
    return *world;
}

FindDialogData SoundRequest()
{
    FindDialogData data;
    data.selectionMode = 1;
    data.timeSpan = 0.02;
    data.timeText = Kel::String(u"20 ms");
    data.criterion = Kel::COMPtr<IPersistObject>(new FindComment({Kel::String(u"drug"), false}));
    return data;
}

std::vector<uint8_t> Stored(FindDlgMessage& message)
{
    Kel::MemoryOutBuf written(128);
    {
        Kel::BinOutStreamImpl out(&written, false, false);
        message.Write(&out);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(written.Data());
    return std::vector<uint8_t>(bytes, bytes + written.Size());
}

bool SameRequest(const FindDialogData& a, const FindDialogData& b)
{
    return a.timeUnitIndex == b.timeUnitIndex && a.timeTextError == b.timeTextError && a.timeText == b.timeText &&
           a.selectAllChannels == b.selectAllChannels && a.selectionMode == b.selectionMode &&
           a.selectRegion == b.selectRegion && a.viewDataPos == b.viewDataPos && a.channel == b.channel &&
           (a.timeSpan == b.timeSpan || (a.timeSpan != a.timeSpan && b.timeSpan != b.timeSpan)) &&
           a.criterion.get() == b.criterion.get() && a.direction == b.direction;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    World();
    // The sound request must read back, or the patched inputs would reach nothing.
    Kel::COMPtr<FindDlgMessage> written(new FindDlgMessage(SoundRequest()));
    const std::vector<uint8_t> bytes = Stored(*written);
    Kel::COMPtr<FindDlgMessage> back(new FindDlgMessage());
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false);
    if (back->Read(&in) != S_OK || !back->criterion)
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FindWorld& world = World();
    const FindDialogData sound = SoundRequest();
    std::vector<uint8_t> bytes;
    if (data[0] & 1) {
        Kel::COMPtr<FindDlgMessage> written(new FindDlgMessage(sound));
        bytes = Stored(*written);
        for (size_t i = 1; i < size; ++i)
            bytes[(i - 1) % bytes.size()] ^= data[i];
    } else {
        bytes.assign(data + 1, data + size);
    }
    Kel::COMPtr<FindDlgMessage> request(new FindDlgMessage(sound));
    HRESULT hr = E_FAIL;
    {
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinInStreamImpl in(&buffer, false);
        hr = request->Read(&in);
    }
    if (FAILED(hr)) {
        if (!SameRequest(*request, sound))
            __builtin_trap(); // a failed read changed the request
        return 0;
    }
    world.document->GetSettingsRegistrar()->SetMessage(request.get());
    world.document->GetDocumentSelection()->SetAllChannels(2, PackPosition(0, 10), PackPosition(0, 12));
    RunStoredFind(*world.document);
    RunStoredFind(*world.document);
    return 0;
}
