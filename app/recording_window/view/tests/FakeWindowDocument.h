/*
 * One object stands behind several document interfaces, and they share the same public fields. A
 * test fills those fields and then drives the window; the configurable getters read them at call
 * time, so a change between two steps takes effect at once. In the other direction, messages
 * arrive through DispatchKelMessage and dialog requests through the two Run methods, which log
 * what they were given for the test to read afterwards. Lifetime is not counted: the owner of the
 * object must keep it alive for as long as anything holds a pointer to it.
 */
#pragma once
// The recording document as the recording window sees it, for the window's tests and
// benchmark: it keeps the messages the window sends it and answers with settings the test sets.
#include <utility>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/Marker.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/recording_window/view/KymarViewBase.h"
#include "app/recording_window/view/PositionDragRectsMsg.h"
#include "base/containers/SmartPtr.h"
#include "framework/interfaces/testing/NullDocument.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "platform/com/Bstr.h"

namespace window_test {

using namespace Kymar;

// The recording document as the window sees it.
class FakeWindowDocument : public doc_test::NullDocument, public ICustomDocument, public IMessageHandler,
                                 public KymarViewDocument, public KymarWindowDocument {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Each branch casts to a specific base because the bases sit at different addresses;
        // storing plain this would hand out the wrong vtable. IUnknown goes through IDocument so
        // that its identity is the same on each query.
        if (riid == IUnknown::iid || riid == IDocument::iid)
            *object = static_cast<IDocument*>(this);
        else if (riid == ICustomDocument::iid)
            *object = static_cast<ICustomDocument*>(this);
        else if (riid == IMessageHandler::iid)
            *object = static_cast<IMessageHandler*>(this);
        else if (riid == ISubject::iid && subject) {
            *object = subject;
            // The subject is a separate object with its own count, so the reference handed out is
            // added here. The other branches return this object, whose count is fixed.
            subject->AddRef();
        }
        else
            *object = nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // Fixed counts: Release never deletes, so the fake can be a plain member or a local.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetOwner(IUnknown**) override { return E_FAIL; }
    HRESULT GetActiveView(IDocView2**) override { return E_FAIL; }
    HRESULT GetTitle(BSTR* title) override { return *title = SysAllocString(u"Rat 12.kelkym"), S_OK; }
    HRESULT CustomDocumentSlot4() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot5() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot6() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot7() override { return E_NOTIMPL; }
    HRESULT DispatchKelMessage(IMessage* message) override
    {
        TQuonId id = 0;
        message->GetId(&id);
        // One id and one flags value are pushed per message, so ids[i] and flags[i] describe the
        // same message.
        ids.push_back(id);
        ULONG messageFlags = 0;
        message->GetFlags(&messageFlags);
        flags.push_back(messageFlags);
        if (auto* drag = dynamic_cast<PositionDragRectsMsg*>(message)) {
            // Only the latest drag's shares are kept, whereas scales grows by one (top, bottom)
            // pair per message.
            proportions.clear();
            for (float share : *drag)
                proportions.push_back(share);
        }
        if (auto* scale = dynamic_cast<KelDravex::SetDragScaleMsg*>(message))
            scales.emplace_back(scale->Top(), scale->Bottom());
        // Holds just the time of the last start message, in seconds, not the whole option set.
        if (auto* start = dynamic_cast<KelDravex::StartSamplingMsg*>(message))
            startOptions = start->Data().time.GetSeconds();
        // 1 passes SUCCEEDED but differs from S_OK.
        return 1;
    }
    HRESULT AddChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT DetachChildHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetDefaultHandler(IMessageHandler**) override { return E_NOTIMPL; }
    // KymarViewDocument
    IAutoKymarSelection* GetDocumentSelection() override { return selection; }
    KymarMemData* GetMemData() override { return recording; }
    ISettingsRegistrar* GetSettingsRegistrar() override { return registrar.get(); }
    IUnknown* GetTorvelUI() override { return nullptr; }
    // KymarWindowDocument
    const KymarDisplayInfo& DisplayInfo() override { return display; }
    Marker* GetMarker() override { return &marker; }
    bool IsSampling() override { return false; }
    bool IsUnitSampling() override { return unitSampling; }
    bool IsRecordMode() override { return true; }
    bool CanSampleNow() override { return canSample; }
    bool IsMacroRecording() override { return macroRecording; }
    bool RunStartSamplingDialog(TWindow*, KelDravex::MacroStartSamplingData& options) override
    {
        ++dialogs;
        // Written even when dialogAnswer is false, so a cancelled dialog also leaves changed
        // options behind.
        options.time = TimeDate(12.5, 0);
        return dialogAnswer;
    }
    bool RunAddCommentDialog(TWindow* parent, uint32_t channelMask, int32_t initialChannel, int32_t initialOption,
                             AddCommentChoice& choice) override
    {
        ++commentDialogs;
        commentDialogParent = parent;
        commentMask = channelMask;
        commentChannel = initialChannel;
        commentOption = initialOption;
        // The answer is copied out whatever is returned; the caller has to go by the result to
        // tell a cancel from a choice.
        choice = commentAnswer;
        return dialogAnswer;
    }
    bool UnitChannelRange(int32_t channel, double range[2]) override
    {
        // The sign is tested before the cast, which would turn -1 into a huge index. With two
        // entries in unitRanges, channels 0 and 1 answer, while 2 and -1 return false and leave
        // range untouched.
        if (channel < 0 || static_cast<size_t>(channel) >= unitRanges.size())
            return false;
        range[0] = unitRanges[static_cast<size_t>(channel)].first;
        range[1] = unitRanges[static_cast<size_t>(channel)].second;
        return true;
    }
    bool IsSetSelectionDialogActive() override { return false; }
    int32_t NumChannels() override { return channels; }
    bool DefersDisplayUpdates() override { return false; }
    IUnitsConversion* ChannelUnits(int32_t) override { return nullptr; }
    bool ChannelSavedRange(int32_t, int32_t, double[2]) override { return false; }
    // All 32 bits are set, whatever the value of channels.
    uint32_t ChannelMask() override { return 0xFFFFFFFFu; }
    bool IsChannelComputed(int32_t, ULONG*) override { return false; }
    ChannelParametersHost* ParametersHost() override { return nullptr; }
    Kel::String UnitTitle() override { return unitTitle; }
    SamplingRateSource* RateSource() override { return nullptr; }

    KymarMemData* recording = nullptr;
    IAutoKymarSelection* selection = nullptr;  // not counted
    ISubject* subject = nullptr;               // not counted; null: the document has none
    Kel::COMPtr<ISettingsRegistrar> registrar;
    KymarDisplayInfo display;
    Marker marker;
    int32_t channels = 3;
    bool canSample = true;
    bool unitSampling = false;
    bool macroRecording = false;
    // Shared by both dialogs: true accepts, false cancels.
    bool dialogAnswer = true;
    int dialogs = 0;
    // The add-comment dialog: what it was offered and what it answers.
    int commentDialogs = 0;
    TWindow* commentDialogParent = nullptr;
    uint32_t commentMask = 0;
    int32_t commentChannel = 0;
    int32_t commentOption = 0;
    AddCommentChoice commentAnswer;
    // The unit's range of each channel (top, bottom); a channel beyond them has none.
    std::vector<std::pair<double, double>> unitRanges;
    double startOptions = 0;
    Kel::String unitTitle;
    std::vector<TQuonId> ids;
    std::vector<ULONG> flags;
    std::vector<float> proportions;
    std::vector<std::pair<double, double>> scales;
};

} // namespace window_test
