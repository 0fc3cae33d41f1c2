#include "app/acquisition_ui/testing/FakeUnitGlobal.h"

#include <algorithm>

#include "base/errors/Errors.h"
#include "framework/interfaces/QuonLib.h"
#include "hardware/driver/links/ConnectionError.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/unit/QuickSetCodes.h"
#include "hardware/unit/SError.h"

namespace acquisition_testing {

// ---- the table of answers

int OptionTable::Apply(FakeUnitGlobal& unit, const char* where, int32_t index, const QuickSetCode& record)
{
    // A code without an entry in answers counts as applied, so a test only lists the codes that
    // should behave differently.
    const auto found = answers.find(record.Code());
    const int result = found == answers.end() ? OptionsContainer::kApplied : found->second.result;
    // The held value changes on two results only: an applied record is stored as sent, and
    // kOtherValueOrRefused stores the read-back if there is one. Any other result keeps the
    // earlier value.
    if (result == OptionsContainer::kApplied)
        values[record.Code()] = record;
    else if (result == OptionsContainer::kOtherValueOrRefused && found->second.readBack)
        values[record.Code()] = *found->second.readBack;
    // Logged whatever the result, so refused records appear in the log too.
    unit.Record(where, index, "apply", record, result);
    return result;
}

// The code in record selects the value and the whole record is then overwritten; on false it is
// left untouched. A read-back wins over the held value: with a read-back of 5 and an applied 9,
// values holds 9 but this gives 5.
bool OptionTable::Get(QuickSetCode& record) const
{
    const auto answer = answers.find(record.Code());
    if (answer != answers.end() && answer->second.readBack) {
        record = *answer->second.readBack;
        return true;
    }
    const auto found = values.find(record.Code());
    if (found == values.end())
        return false;
    record = found->second;
    return true;
}

template <typename Face>
bool FakePort<Face>::HasPendingChange()
{
    // The failure comes before the flag is looked at, so failPoll hides a pendingChange that is
    // also set.
    if (failPoll)
        throw SError(SError::AlreadySampling);
    return pendingChange;
}

// HasPendingChange has its body only in this source file, so each face in use needs an
// instantiation here; a port over another face would fail to link without its own line.
template class FakePort<DXInput>;
template class FakePort<DXOutput>;

// The defaults go to the recorder alone and are not put into options, so GetOption does not see
// them until they are applied. The call is logged even with a null recorder.
void FakeInput::SetDefaults(IQuickSetCodeSet* recorder)
{
    m_unit.Record(m_where, m_index, "defaults");
    if (recorder)
        for (const QuickSetCode& record : defaults)
            recorder->SetIfDefault(record);
}

void FakeInput::SetInUse(bool on)
{
    inUse = on;
    // The state travels as the third argument of the logged record, 1 for on and 0 for off.
    m_unit.Record(m_where, m_index, "inuse", QuickSetCode(0, 0, on ? 1 : 0));
}

// ---- channels

FakeInChannel::FakeInChannel(FakeUnitGlobal& unit, int32_t index)
    : DXInChannel(unit, u"Channel", index), m_fake(unit)
{
}

int FakeInChannel::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet*)
{
    return options.Apply(m_fake, "channel", Index(), record);
}

void FakeInChannel::SetRecording(bool recording)
{
    // The base class goes first, so an exception from it leaves no log entry.
    DXInChannel::SetRecording(recording);
    m_fake.Record("channel", Index(), "recording", QuickSetCode(0, 0, recording ? 1 : 0));
}

// ---- the unit

FakeUnitGlobal::FakeUnitGlobal(int32_t inputCount, int32_t outputCount, const Kel::String& name, int32_t channelCount)
    : m_name(name)
{
    // The ports receive a unit still under construction; their constructor only keeps the
    // reference and calls nothing on it.
    for (int32_t i = 0; i < inputCount; ++i)
        inputs.push_back(std::make_unique<FakeInput>(*this, "input", i));
    for (int32_t i = 0; i < outputCount; ++i)
        outputs.push_back(std::make_unique<FakeOutput>(*this, "output", i));
    // A negative count means one channel per input: 4 inputs with the default -1 give 4 channels,
    // while an explicit 0 gives none.
    const int32_t n = channelCount < 0 ? inputCount : channelCount;
    for (int32_t i = 0; i < n; ++i)
        channels.push_back(std::make_unique<FakeInChannel>(*this, i));
    for (int32_t i = 0; i < outputCount; ++i)
        outChannels.push_back(std::make_unique<DXOutChannel>(*this, u"Output", i));
}

FakeUnitGlobal::~FakeUnitGlobal() = default;

int FakeUnitGlobal::ApplyOption(const QuickSetCode& record, IQuickSetCodeSet*)
{
    // The unit has no position of its own, so its log entries carry index -1.
    return options.Apply(*this, "unit", -1, record);
}

DXInput* FakeUnitGlobal::GetInput(int32_t index)
{
    // The range is tested before the cast to size_t, where -1 would turn into a huge index. Out of
    // range gives null.
    return index >= 0 && index < GetInputCount() ? inputs[static_cast<size_t>(index)].get() : nullptr;
}

DXOutput* FakeUnitGlobal::GetOutput(int32_t index)
{
    return index >= 0 && index < GetOutputCount() ? outputs[static_cast<size_t>(index)].get() : nullptr;
}

DXInChannel* FakeUnitGlobal::GetInChannel(int32_t index)
{
    return index >= 0 && index < GetInChannelCount() ? channels[static_cast<size_t>(index)].get() : nullptr;
}

DXOutChannel* FakeUnitGlobal::GetOutChannel(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(outChannels.size()) ? outChannels[static_cast<size_t>(index)].get()
                                                                            : nullptr;
}

// Only the answer 1 switches the sampling state on; any other answer hands out startFailure and
// leaves the state alone. The log holds the marker channel as unsigned, so -1 reads back as
// 4294967295.
int32_t FakeUnitGlobal::StartSampling(int32_t markerChannel, Kel::String& errorText)
{
    Record("unit", -1, "start", QuickSetCode(0, 0, static_cast<uint32_t>(markerChannel)), startAnswer);
    if (startAnswer != 1)
        errorText = startFailure;
    else
        SetSampling(true);
    return startAnswer;
}

int32_t FakeUnitGlobal::PrepareUnitSampling(int32_t markerChannel, HWND window, Kel::String& errorText)
{
    Record("unit", -1, "prepare", QuickSetCode(0, 0, static_cast<uint32_t>(markerChannel)), prepareAnswer);
    // Kept even when the preparation is set to fail.
    notifyWindow = window;
    if (prepareAnswer != 1)
        errorText = prepareFailure;
    return prepareAnswer;
}

// Logged as "halt" to keep it apart from the "stop" of StopSampling, and the sampling state does
// not change here.
bool FakeUnitGlobal::StopUnitSampling(Kel::String&)
{
    Record("unit", -1, "halt");
    return true;
}

void FakeUnitGlobal::PollTrigger()
{
    // Counted before the callback, so onPoll sees a count that includes the current poll.
    ++polls;
    if (onPoll)
        onPoll();
}

HRESULT FakeUnitGlobal::EnumLiveSamples(int32_t channel, IEnumShortEx** out)
{
    return liveSource ? liveSource->EnumLiveSamples(channel, out) : DXGlobal::EnumLiveSamples(channel, out);
}

HRESULT FakeUnitGlobal::GetLiveTickCount(int64_t* ticks)
{
    if (!ticks)
        return E_POINTER;
    *ticks = readTicks ? readTicks() : liveTicks.load();
    return S_OK;
}

bool FakeUnitGlobal::StopSampling()
{
    Record("unit", -1, "stop");
    SetSampling(false);
    return true;
}

void FakeUnitGlobal::ResetInputsOutputsChannels() { Record("unit", -1, "reset"); }

void FakeUnitGlobal::Record(const char* where, int32_t index, const char* what, const QuickSetCode& record, int answer)
{
    // With logging off the entry is dropped, but values, counters and the sampling state still
    // change as usual.
    if (logging)
        log.push_back({where, index, what, record, answer});
}

// Selects by place, not by answer, so refused records are included. A negative index matches every
// index: Applied("input") gives the records of all inputs, Applied("input", 1) those of the
// second.
std::vector<QuickSetCode> FakeUnitGlobal::Applied(const std::string& where, int32_t index) const
{
    std::vector<QuickSetCode> records;
    for (const UnitCall& call : log)
        if (call.what == "apply" && (where.empty() || call.where == where) && (index < 0 || call.index == index))
            records.push_back(call.record);
    return records;
}

size_t FakeUnitGlobal::CountOf(const std::string& what) const
{
    size_t count = 0;
    for (const UnitCall& call : log)
        count += call.what == what ? 1 : 0;
    return count;
}

// ---- the table of units

namespace {

// A descriptor of the fake table: the unit's serial number.
class SerialDescriptor final : public IUnknown {
public:
    explicit SerialDescriptor(const Kel::String& serial) : serial(serial) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Answering its own id lets DescriptorSerial tell these descriptors from foreign objects
        // before it casts the pointer back.
        if (riid == IUnknown::iid || riid == kSelf) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is copied out because the member is gone after the delete.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    static constexpr IID kSelf = MakeGuid("0C7A3E51-92D4-4B6F-A1E8-5D2C9F704B13");
    const Kel::String serial;

private:
    // Private, so that Release is the only way to destroy a descriptor.
    ~SerialDescriptor() = default;
    // Starts at 0: the first holder has to add its reference, and the object goes when the count
    // returns to 0.
    ULONG m_refs = 0;
};

} // namespace

Kel::String DescriptorSerial(IUnknown* descriptor)
{
    void* found = nullptr;
    if (!descriptor || FAILED(descriptor->QueryInterface(SerialDescriptor::kSelf, &found)))
        return Kel::String();
    auto* serial = static_cast<SerialDescriptor*>(found);
    // Copied before Release, which may delete the descriptor and its string with it.
    const Kel::String text = serial->serial;
    serial->Release();
    return text;
}

// Installs itself as the current table and remembers the one before, which the destructor puts
// back. Nested tables therefore have to be destroyed in reverse order of creation.
FakeUnitTable::FakeUnitTable() : m_previous(SetUnitTable(this)) {}

FakeUnitTable::~FakeUnitTable() { SetUnitTable(m_previous); }

void FakeUnitTable::EnsureScanned()
{
    // Counted before the throw, so failed scans are included.
    ++scans;
    if (scanError != 0)
        throw ConnectionError(scanError, 0);
}

DXGlobal& FakeUnitTable::Unit(int32_t index)
{
    if (index < 0 || index >= Count())
        throw XKel(Kel::String(u"Invalid mDXGlobals index"), ToHResult(0x80048210));
    return *units[static_cast<size_t>(index)];
}

Kel::String FakeUnitTable::SerialNumber(const DXGlobal& unit) const
{
    // Compared by address: a unit outside this table has no serial number here, even if it carries
    // one.
    if (std::find(units.begin(), units.end(), &unit) == units.end())
        return Kel::String();
    if (const auto* fake = dynamic_cast<const FakeUnitGlobal*>(&unit))
        return fake->serial;
    const TVConnection* link = unit.GetConnection();
    return link ? link->SerialNumber() : Kel::String();
}

Kel::COMPtr<IUnknown> FakeUnitTable::NewDescriptor(DXGlobal& unit)
{
    // The descriptor keeps the serial number as it is now; if a test changes the unit's serial
    // later, the descriptor no longer matches it.
    return Kel::COMPtr<IUnknown>(new SerialDescriptor(SerialNumber(unit)));
}

HRESULT FakeUnitTable::WriteDescriptor(IUnknown* descriptor, IBinOutStream* stream)
{
    return stream->WriteKelString(DescriptorSerial(descriptor).Interface());
}

Kel::COMPtr<IUnknown> FakeUnitTable::ReadDescriptor(IBinInStream* stream)
{
    IAutoKelString* text = nullptr;
    if (FAILED(stream->ReadKelString(&text)) || !text)
        return nullptr;
    Kel::String serial(text);
    // The string read from the stream is released here once its text is in serial.
    text->Release();
    return Kel::COMPtr<IUnknown>(new SerialDescriptor(serial));
}

// The first match wins, so two fakes left at the default "S-0001" both resolve to the lower index.
// Without a match the answer is unit 0, and -1 only when the table is empty.
int32_t FakeUnitTable::FindUnitForDescriptor(IUnknown* descriptor)
{
    const Kel::String serial = DescriptorSerial(descriptor);
    for (size_t i = 0; i < units.size(); ++i)
        if (SerialNumber(*units[i]) == serial)
            return static_cast<int32_t>(i);
    return units.empty() ? -1 : 0;
}

} // namespace acquisition_testing
