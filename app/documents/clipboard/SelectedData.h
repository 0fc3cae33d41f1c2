#pragma once
// The data object of a selection of a recording: it holds what its renderers need to
// draw, list or copy the data later. A copying object owns a copy of the selected data
// and outlives the document; a live one (a link's source) reads the document's recording
// and follows the document's events.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/data/recording/KymarDataSubRange.h"
#include "app/documents/clipboard/ClipboardDocument.h"
#include "app/documents/clipboard/DataObjects.h"
#include "app/documents/settings/DocumentClass.h"
#include "base/moniker/SelectionMoniker.h"
#include "base/time/TimeDate.h"
#include "framework/client/handlers/EventHandlers.h"
#include "framework/client/ole/OleObject.h"

struct IKymarComment;

namespace Kymar {

// The class of linked recording data, written with links and their descriptors.
inline constexpr CLSID kLinkClassId = MakeGuid("1637B951-D0A5-11CF-97FA-00C0DF492697");

// Events of a recording document's subject that a live object follows.
inline constexpr TQuonId kDocumentClosingEvent = 0x80050008;
inline constexpr TQuonId kDocumentNameChangedEvent = 0x80050000;
inline constexpr TQuonId kDocumentFileChangedEvent = 0x80050001;
// The numbers of the document's own events (KymarDocEventId).
inline constexpr uint16_t kSelectionChanged = 0;
inline constexpr uint16_t kDataChanged = 4;
inline constexpr uint16_t kUnitSettingsChanged = 7;
inline constexpr uint16_t kDisplayChanged = 8;
inline constexpr uint16_t kCommentsAppeared = 10;

// The options of the text and link renderers.
struct TextOptions {
    int32_t channelCount = 0;
    SelectionRecord record;
};

// What a copy takes from the document and its view.
struct SelectionSnapshot {
    ChannelArrays arrays;
    KymarDisplayInfo displayInfo;
    std::vector<Kel::String> channelNames;
    int32_t channelsInUse = 0;
    uint32_t start = kNoRangePosition;
    uint32_t end = kNoRangePosition;
    TimeDate startTime;
    TimeDate endTime;
};

// Fills the snapshot from the document, its view (may be null) and, with withSelection, its
// selection: the arrays, the range to copy and its times. False when the range is empty or its
// times cannot be taken.
bool TakeSnapshot(ClipboardDocument& document, IUnknown* view, bool withSelection, SelectionSnapshot& snapshot);

class SelectedData final : public DataObject<SelectedData>, public OleObject, public QuonEventHandlerT<1> {
public:
    // A copying object over its own data, with one reference.
    static Kel::COMPtr<SelectedData> MakeCopy(ClipboardDocument& document, SelectionSnapshot snapshot,
                                              std::unique_ptr<KymarDataSubRange> copy);
    // A live object over the document's recording, with one reference.
    static Kel::COMPtr<SelectedData> MakeLive(ClipboardDocument& document, SelectionSnapshot snapshot);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IQuonDataObject: the user decides.
    HRESULT KeepOnExit(VARIANT_BOOL* keep) override;

    // IOleObject, beyond what the base answers.
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT GetClientSite(IOleClientSite** site) override;
    HRESULT SetHostNames(LPCOLESTR application, LPCOLESTR object) override;
    HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    HRESULT GetClipboardData(DWORD reserved, IDataObject** data) override;
    HRESULT EnumVerbs(IEnumOLEVERB** verbs) override;
    HRESULT Update() override;
    HRESULT IsUpToDate() override;
    HRESULT GetUserClassID(CLSID* classId) override;
    HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT Unadvise(DWORD connection) override;
    HRESULT EnumAdvise(IUnknown** enumerator) override;
    HRESULT SetColorScheme(tagLOGPALETTE* palette) override;

    // IObserver
    HRESULT RegisterEvents(ISubject* registrar) override;
    HRESULT Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data) override;

    // The recording the renderers read: the document's, or the copy's.
    KymarMemData& GetRecording() const;
    bool IsLive() const { return !m_copy; }
    // The copy of the data; null for a live object.
    KymarDataSubRange* Copy() const { return m_copy.get(); }
    // The range the renderers read: the copy's, or the stored one in the document's recording.
    uint32_t RenderStart() const { return m_copy ? m_copy->Start() : m_start; }
    uint32_t RenderEnd() const { return m_copy ? m_copy->End() : m_end; }
    uint32_t RangeStart() const { return m_start; }
    uint32_t RangeEnd() const { return m_end; }

    // Asks for the text options once per object; false when the user cancelled.
    bool ChooseTextOptions(HWND window, bool withLinkChoice);
    // The link moniker, built when there is none yet; with a reference.
    HRESULT GetLinkMoniker(IMoniker** moniker);
    // The item text of the range, without options and link flag.
    HRESULT GetSourceText(Kel::String& text);

    // What a link's item names, set on a live object made for it.
    void SetRange(uint32_t start, uint32_t end);
    void SetChannelMask(uint32_t mask);
    void SetTextOptions(const SelectionRecord& record);
    void SetLinkToSelection(bool link);

    const TextOptions& Options() const { return m_options; }
    bool LinkToSelection() const { return m_linkToSelection; }
    bool OptionsSet() const { return m_optionsSet; }
    ClipboardDocument* Document() const { return m_document; }
    const SelectionSnapshot& Snapshot() const { return m_snapshot; }
    // The time format of the document's display at copy time.
    uint32_t DisplayTimeFormat() const;
    bool IsObserving() const { return m_observing; }

private:
    SelectedData(ClipboardDocument& document, SelectionSnapshot snapshot, std::unique_ptr<KymarDataSubRange> copy);
    ~SelectedData() override;

    CLSID UserClassId() override { return kLinkClassId; }
    IUnknown* Identity() { return static_cast<IDataObject*>(this); }

    void RebuildMoniker();
    // Sets the rebuilt moniker as the object's full moniker (its advise sinks hear of it).
    void RenameTo();
    void OnDocumentClosing();
    void OnSelectionChanged();
    void OnCommentsAppeared(const CommentsEventData* data);
    void OnDataChanged();
    void RefreshTimes();
    void WriteChannelFlags();

    int32_t m_refs = 1;
    TextOptions m_options;
    bool m_linkToSelection = false;
    bool m_optionsSet = false;
    ClipboardDocument* m_document; // cleared when the document closes
    bool m_timeMode = false;
    uint32_t m_timeFormat = 0;
    uint32_t m_start = kNoRangePosition;
    uint32_t m_end = kNoRangePosition;
    Kel::COMPtr<IAutoKymarSelection> m_selection;
    SelectionSnapshot m_snapshot;
    Kel::COMPtr<IMoniker> m_moniker;
    bool m_observing = false;
    Kel::COMPtr<ISubject> m_subject;
    std::unique_ptr<KymarDataSubRange> m_copy;
    Kel::COMPtr<KymarMemData> m_live;
};

} // namespace Kymar
