#pragma once
// A recording document for the clipboard tests: a recording of two channels, a selection,
// a subject for the document's events, and a paste that reads what it is given.
#include <functional>
#include <string>
#include <vector>

#include "app/data/recording/tests/SegmentFixture.h"
#include "app/documents/clipboard/ClipboardDocument.h"
#include "framework/client/QuonSubject.h"
#include "framework/interfaces/AutoKelString.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/com/ComObject.h"

namespace clipboard_test {

using Kel::COMPtr;
using namespace Kymar;

class TestSubject final : public QuonSubject {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid != IID_IUnknown && riid != ISubject::iid)
            return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<ISubject*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        if (--m_refs == 0) {
            delete this;
            return 0;
        }
        return m_refs;
    }

private:
    ~TestSubject() override = default;
    ULONG m_refs = 1;
};

// Every sample of each channel of the recording.
inline std::vector<std::vector<float>> SamplesOf(KymarMemData& recording, uint32_t start, uint32_t end)
{
    std::vector<std::vector<float>> samples(static_cast<size_t>(recording.ChannelCount()));
    for (uint32_t position = start; position < end; ++position)
        for (int32_t c = 0; c < recording.ChannelCount(); ++c) {
            float value = 0;
            recording.GetValueFloat(1, position, c, nullptr, &value);
            samples[static_cast<size_t>(c)].push_back(value);
        }
    return samples;
}

// A segment of two channels of samples that do not pack: the block stream is as large as
// the samples.
inline AllChanRef NoisySegment(uint32_t length)
{
    AllChanRef segment = recording_test::SegmentOf(length, 2, 0, kRecordStart);
    uint32_t state = 12345;
    for (size_t c = 0; c < 2; ++c) {
        std::vector<int16_t> samples(length);
        for (int16_t& sample : samples) {
            state = state * 1103515245u + 12345u;
            sample = static_cast<int16_t>(state >> 16);
        }
        segment->Slot(c)->m_rawBlock = recording_test::BlockOf(samples);
    }
    return segment;
}

class FakeDocument final : public ClipboardDocument {
public:
    // One record of ticks samples per channel: sample i of channel c is first + i + 100 c;
    // noisy: samples that do not pack.
    FakeDocument(uint32_t ticks, int16_t first, bool noisy = false)
        : recording(new KymarMemData(2, 16, 0)), subject(new TestSubject)
    {
        subject->Release(); // the pointer holds the one reference
        recording->AppendSegment(noisy ? NoisySegment(ticks) : recording_test::SegmentOf(ticks, 2, first, kRecordStart));
        recording->RebuildSegmentInfo();
        selection.Attach(COMKymarSelection::Create());
    }

    void Select(uint32_t start, uint32_t end) { selection->SetAllChannels(2, start, end); }

    KymarMemData& Recording() override { return *recording; }
    IAutoKymarSelection* Selection() override { return selection.get(); }
    void FillChannelArrays(IUnknown*, IAutoKymarSelection*, ChannelArrays& arrays, uint32_t& start,
                           uint32_t& end) override
    {
        arrays.tops = {1.0f, 2.0f};
        arrays.ranges = {{100, -100}, {200, -200}};
        arrays.flags = {true, true};
        start = 0;
        end = viewShowsData ? 1 : 0;
    }
    IUnknown* RecordingWindowView() override { return nullptr; }
    KymarDisplayInfo DisplayInfo() override { return KymarDisplayInfo(); }
    std::vector<Kel::String> HardwareChannelNames() override { return {Kel::String(u"Pressure"), Kel::String(u"Flow")}; }
    int32_t ChannelsInUse() override { return 2; }
    HRESULT GetMoniker(IMoniker** moniker) override
    {
        *moniker = nullptr;
        return path.empty() ? E_FAIL : CreateFileMoniker(path.c_str(), moniker);
    }
    void RenewMonikerRegistration() override { ++renewals; }
    ISubject* Subject() override { return subject.get(); }
    HWND MainWindow() override { return nullptr; }
    bool IsSampling() override { return sampling; }
    // Reads the recording in the storage as the undoable paste would.
    HRESULT RunPasteData(IStorage* storage, bool) override
    {
        ++pastes;
        COMPtr<KymarMemData> pasted(new KymarMemData(0, 16, 0));
        Kel::BlkIStreamRef source;
        if (!pasted->ReadFromStorage(storage, source))
            return E_FAIL;
        uint32_t end = 0;
        pasted->GetEndPosition(&end);
        pastedSamples = SamplesOf(*pasted, 0, end);
        return S_OK;
    }

    COMPtr<KymarMemData> recording;
    COMPtr<TestSubject> subject;
    COMPtr<IAutoKymarSelection> selection;
    std::u16string path; // empty: never saved
    bool sampling = false;
    bool viewShowsData = true;
    int renewals = 0;
    int pastes = 0;
    std::vector<std::vector<float>> pastedSamples;
};

// Boot-log lines of the test, caught by a boot-log object of its own.
class CaughtBootLog final : public ComObject<IQuonBootLog> {
public:
    HRESULT LogString(IAutoKelString* text) override
    {
        lines.emplace_back(Kel::String(text).View());
        return S_OK;
    }
    bool Has(std::u16string_view part) const
    {
        for (const std::u16string& line : lines)
            if (line.find(part) != std::u16string::npos)
                return true;
        return false;
    }
    std::vector<std::u16string> lines;
};

} // namespace clipboard_test
