// A find for data above a level, sent to an open recording as the find dialog sends it, then
// the Find Next command: what the program test of finds runs inside the program.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/editing/find/FindCriteria.h"
#include "app/editing/find/FindRequest.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/shell/tests/ProgramFakes.h"
#include "framework/client/messages/QuonIdMessage.h"
#include "framework/client/messages/Selection.h"

namespace {

constexpr int32_t kChannel = 1;

// The first tick from start whose raw value lies above the level after one that does not,
// as data above searches; -1 when there is none.
int64_t FirstRiseAbove(const std::vector<float>& values, int64_t start, double level)
{
    bool armed = false;
    for (int64_t i = start; i < int64_t(values.size()); ++i) {
        const bool above = double(values[size_t(i)]) > level;
        if (!armed)
            armed = !above;
        else if (above)
            return i;
    }
    return -1;
}

} // namespace

void FindDataAboveInTheRecording(const std::u16string& title, std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    if (!document || !document->GetMemData()) {
        report("no document");
        return;
    }
    Kymar::KymarMemData& data = *document->GetMemData();

    // Channel 1's raw values, read from the file's recording, tick by tick.
    int32_t total = 0;
    data.GetTotalTicks(&total);
    std::vector<float> values;
    for (int32_t tick = 0; tick < total; ++tick) {
        uint32_t position = 0;
        float value = 0;
        data.TickToPosition(uint32_t(tick), &position);
        data.GetValueFloat(kAutomaticDataFlags, position, kChannel, nullptr, &value);
        values.push_back(value);
    }
    if (values.empty()) {
        report("no values");
        return;
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    const double raw = (double(*low) + double(*high)) / 2 + 0.25;
    double scaling[2] = {1, 0};
    data.GetUnitsScaling(0xC0002000, 0, kChannel, scaling);
    const float level = float((raw + scaling[1]) * scaling[0]);
    const double usedRaw = double(level) / scaling[0] - scaling[1];
    const int64_t first = FirstRiseAbove(values, 0, usedRaw);
    const int64_t second = first < 0 ? -1 : FirstRiseAbove(values, first + 1, usedRaw);
    report("expected " + std::to_string(first) + " " + std::to_string(second));

    // The cursor at the start of channel 1.
    IAutoKymarSelection* selection = document->GetDocumentSelection();
    selection->Clear();
    selection->SetRange(0, 0);
    const ChannelExtent extent{32000.0, -32000.0};
    selection->SelectChannel(kChannel, &extent);

    auto where = [&](const char* label) {
        ULONG start = 0, end = 0, mask = 0;
        selection->GetRange(&start, &end);
        selection->GetChannelMask(&mask);
        int32_t tick = -1;
        data.PositionToTick(start, &tick);
        report(std::string(label) + " " + std::to_string(tick) + " mask " + std::to_string(mask));
    };
    Kymar::FindDialogData request;
    request.criterion = Kel::COMPtr<IPersistObject>(new Kymar::FindDataAbove({level}));
    request.viewDataPos = Kymar::FindDialogData::kLeft;
    Kel::COMPtr<IMessage> find(new Kymar::FindDlgMessage(request));
    document->SendMessage(find.get());
    report(std::string("request kept ") + (Kymar::HasFindRequest(*document) ? "yes" : "no"));
    // The request runs the find as it arrives; Find Next runs it again.
    where("after the request");
    Kel::COMPtr<IMessage> again(new IdMessage(Kymar::kFindAgainId, 0));
    document->SendMessage(again.get());
    where("after find next");

    // The recording window shows the found point at its left edge.
    for (TView* view : document->GetViews()) {
        std::vector<TWindow*> windows{view ? view->GetWindow() : nullptr};
        for (size_t i = 0; i < windows.size() && i < 64; ++i) {
            if (!windows[i])
                continue;
            int32_t left = 0, right = 0;
            if (auto* window = dynamic_cast<Kymar::KymarWindowView*>(windows[i])) {
                if (SUCCEEDED(window->GetVisibleRange(&left, &right)))
                    report("window shows " + std::to_string(left) + " to " + std::to_string(right));
                break;
            }
            for (TWindow* child : windows[i]->GetChildren())
                windows.push_back(child);
        }
    }
}
