#pragma once
// Fakes of the recording's calculations, their class objects and settings, on-line sinks
// and child data, shared by the tests of the recording and of the channel calculations.
#include <array>
#include <set>
#include <string>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/interfaces/ICalculation.h"
#include "app/data/recording/KymarMemData.h"
#include "base/string/KelString.h"
#include "platform/com/ComObject.h"

namespace Kymar::fakes {

using Events = std::vector<std::string>;

// The width is fixed at eight upper-case digits, so 0x2A gives "0000002A"; expected log entries
// must be written with the leading zeros. Eight digits and the terminator fit well inside the
// buffer.
inline std::string Hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%08X", value);
    return text;
}

template <typename T, typename... Args>
inline Kel::COMPtr<T> Make(Args&&... args)
{
    Kel::COMPtr<T> made;
    // Attach takes over the reference the new object is born with; assigning the raw pointer
    // instead would count one more and the object would never be freed.
    made.Attach(new T(std::forward<Args>(args)...));
    return made;
}

// An outside sink (a view or module) that logs what it is told.
class FakeSink final : public ComObject<IOnLineDataSink> {
public:
    // The log is kept by reference, so it must outlive the sink. A negative priority stands for a
    // sink that has none, and need is the answer for whichever channel is asked about.
    FakeSink(std::string name, Events& log, int32_t priority, int32_t need = kNoDemand)
        : m_name(std::move(name)), m_log(log), m_priority(priority), m_need(need)
    {
    }
    // Neither output is written, so the values the caller put there before the call stand.
    HRESULT GetSinkOptions(int32_t*, VARIANT_BOOL*) override { return S_OK; }
    HRESULT SamplingStarted() override { return Log("started"); }
    HRESULT RecordStarted(const TimeDate*, uint32_t, uint32_t, int32_t, VARIANT_BOOL) override { return S_OK; }
    HRESULT BlocksAdded(IAllChan*) override { return Log("blocks"); }
    HRESULT DataAdded(int32_t) override { return S_OK; }
    HRESULT RecordEnded(uint32_t* changes) override
    {
        *changes = 0;
        return S_OK;
    }
    HRESULT SamplingStopped(VARIANT_BOOL) override { return S_OK; }
    // Code and value both go into the entry: a sink named "view" told code 0x12 with value 3 logs
    // "view:00000012/3".
    HRESULT Notify(uint32_t code, int32_t value) override { return Log(Hex(code) + "/" + std::to_string(value)); }
    HRESULT GetPriority(int32_t* priority) override
    {
        // The refusal leaves the output untouched, so a caller has to go by the result and not by
        // the number.
        if (m_priority < 0)
            return E_NOTIMPL;
        *priority = m_priority;
        return S_OK;
    }
    HRESULT GetChannelNeed(int32_t, int32_t, int32_t, int32_t* need) override
    {
        *need = m_need;
        return S_OK;
    }

private:
    HRESULT Log(const std::string& event)
    {
        // Entries have the form name:event, which keeps sinks apart when they share one log.
        m_log.push_back(m_name + ":" + event);
        return S_OK;
    }
    std::string m_name;
    Events& m_log;
    int32_t m_priority;
    int32_t m_need;
};

// The off-line face both fake calculations share: data in every segment, empty float
// result blocks, nothing to compute; dependences and change notices are each one's own.
struct FakeOffLineData : IOffLineData {
    HRESULT HasData(int32_t, int32_t, VARIANT_BOOL* has) override
    {
        *has = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT CreateResultBlock(int32_t, int32_t, IBlockData** block) override
    {
        // Only the samples per tick are set here, so one result sample stands for one tick; a
        // failure of CreateBlock goes straight back to the caller.
        BlockHeader header;
        header.samplesPerTick = 1;
        return CreateBlock(kBlockKindFloat, &header, block);
    }
    HRESULT SetUnits(int32_t, int32_t, IUnknown*, UnitConvHandle*) override { return S_OK; }
    HRESULT Compute(int32_t, int32_t, VARIANT_BOOL, IBlockData*) override { return S_OK; }
    HRESULT Reserved9() override { return E_NOTIMPL; }

protected:
    // Protected and not virtual: outside code cannot delete a calculation through this face, whose
    // lifetime belongs to the reference count of the class deriving from it.
    ~FakeOffLineData() = default;
};

// A channel calculation that computes on line: it depends on the channels listed.
class FakeCalc final : public ComObject<ICalculation, FakeOffLineData, IOnLineDataSink, IOnlineDataSource> {
public:
    // The parameters hide the fields of the same name, so std::move(inputs) moves from the
    // argument into the field. The log must outlive the calculation.
    FakeCalc(std::string name, Events& log, std::set<int32_t> inputs, int32_t capabilities = 0)
        : inputs(std::move(inputs)), capabilities(capabilities), m_name(std::move(name)), m_log(log)
    {
    }

    // ICalculation
    HRESULT SetSettings(IPersistObject*, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT Remove() override { return E_NOTIMPL; }
    HRESULT GetChannel(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetCapabilities(int32_t* flags) override
    {
        *flags = capabilities;
        return S_OK;
    }
    HRESULT GetSettings(IPersistObject**) override { return E_NOTIMPL; }
    HRESULT GetCalculationClass(ICalculationClass**) override { return E_NOTIMPL; }
    HRESULT GetClassId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetUnitsConversion(int32_t, int32_t, IUnknown**, VARIANT_BOOL*) override { return E_NOTIMPL; }
    // IOffLineData
    HRESULT DependsOn(int32_t channel, VARIANT_BOOL, uint32_t, uint32_t* answer) override
    {
        // Counts queries answered with 0 as well, so a test can tell whether a dependence was
        // asked for again. With inputs {2, 5}, channel 5 gets answerFlags and channel 3 gets 0.
        ++m_asked;
        *answer = inputs.count(channel) ? answerFlags : 0;
        return S_OK;
    }
    HRESULT NotifyChange(uint32_t flags, int32_t first, int32_t end) override
    {
        // The leading 0 fills a field that NotifyChange has no value for. The casts are needed
        // because braces forbid narrowing; an end of -1 is therefore stored as 0xFFFFFFFF.
        changes.push_back({0, flags, static_cast<uint32_t>(first), static_cast<uint32_t>(end)});
        return S_OK;
    }
    // IOnLineDataSink
    HRESULT GetSinkOptions(int32_t* option, VARIANT_BOOL*) override
    {
        *option += 1;
        // The option was added to and not set, so the caller must initialise it: starting from 0
        // it reads 1, and passing the same variable on to a second such calculation makes it 2.
        return S_OK;
    }
    HRESULT SamplingStarted() override
    {
        m_log.push_back(m_name + ":started");
        return S_OK;
    }
    HRESULT RecordStarted(const TimeDate*, uint32_t, uint32_t, int32_t, VARIANT_BOOL) override { return S_OK; }
    HRESULT BlocksAdded(IAllChan*) override { return S_OK; }
    HRESULT DataAdded(int32_t) override { return S_OK; }
    HRESULT RecordEnded(uint32_t* changes) override
    {
        *changes = 0;
        return S_OK;
    }
    HRESULT SamplingStopped(VARIANT_BOOL) override { return S_OK; }
    HRESULT Notify(uint32_t code, int32_t) override
    {
        // Unlike FakeSink, the value is left out: code 0x12 logs "name:00000012" whatever came
        // with it.
        m_log.push_back(m_name + ":" + Hex(code));
        return S_OK;
    }
    // Answers as a FakeSink with a negative priority does, so the caller has to place this sink
    // without a number.
    HRESULT GetPriority(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetChannelNeed(int32_t, int32_t, int32_t, int32_t*) override { return E_NOTIMPL; }
    // IOnlineDataSource
    HRESULT GetTicksAvailable(int32_t*) override { return E_NOTIMPL; }

    // The channels it reads (may change after it is attached, as settings read from a file).
    std::set<int32_t> inputs;
    int32_t capabilities = 0;
    // Returned whole for a channel in inputs; a test changes it to try other dependence bits than
    // the default 1.
    uint32_t answerFlags = 1;
    // What NotifyChange was told (flags, first, end).
    std::vector<ChanDependence> changes;
    int m_asked = 0;

private:
    std::string m_name;
    Events& m_log;
};

class FakeNamedCalc;

// Settings of a calculation: one number.
class FakeSettings final : public ComObject<IPersistObject> {
public:
    explicit FakeSettings(int value) : value(value) {}
    HRESULT Read(IBinInStream*) override { return E_NOTIMPL; }
    HRESULT Write(IBinOutStream*) override { return E_NOTIMPL; }
    HRESULT GetObjId(TQuonId* id) override
    {
        *id = 0;
        return S_OK;
    }
    int value;
};

// The text as a string object with a reference for the caller.
inline HRESULT HandOut(const std::u16string& text, IAutoKelString** out)
{
    // The local string gives up its own hold on return, so the AddRef below is what keeps the text
    // alive for the caller, who must Release it.
    Kel::String made(text.c_str());
    *out = made.Interface();
    (*out)->AddRef();
    return S_OK;
}

// A class object of the category with a name; it answers ICalculationClass only when it is
// one. Its settings dialog answers edit with result; its calculations read the sources given.
class FakeCalcClass final : public ComObject<ComInterface<ICalculationClass, IQuonClassObject>> {
    using Base = ComObject<ComInterface<ICalculationClass, IQuonClassObject>>;

public:
    explicit FakeCalcClass(std::u16string name, TQuonId id = 0x7201, bool calculation = true)
        : name(std::move(name)), m_id(id), m_calculation(calculation)
    {
    }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Only this one interface is refused; the others still go to the base. The output is
        // cleared because COM requires a null pointer with a failed query.
        if (riid == ICalculationClass::iid && !m_calculation) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return Base::QueryInterface(riid, object);
    }
    HRESULT GetClassId(TQuonId* id) override
    {
        *id = m_id;
        return S_OK;
    }
    // The category is reported even when calculation is false, so code listing the category meets
    // an object that then refuses ICalculationClass. The pointer is to a shared constant and is
    // not the caller's to free.
    HRESULT GetCategory(const GUID** category) override
    {
        *category = &kCalculationClassCategory;
        return S_OK;
    }
    HRESULT GetClassName(BSTR* className) override
    {
        *className = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetName(IAutoKelString** out) override { return HandOut(name, out); }
    HRESULT GetDescription(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT GetFlags(int32_t*) override { return E_NOTIMPL; }
    HRESULT EditSettings(IUnknown* application, IUnknown* recording, IUnknown* context, int32_t channel,
                         IPersistObject* current, IPersistObject** edited) override
    {
        // Recorded before the answer is chosen, so cancelled dialogs are listed too. The pointers
        // are stored without a reference: compare them, but do not call through them once their
        // owners may be gone.
        edits.push_back({application != nullptr, recording, context, channel, current});
        *edited = nullptr;
        // Any answer but S_OK comes back with a null edited; so does S_OK itself when no result
        // was set.
        if (edit != S_OK || !result)
            return edit;
        // The caller gets a reference of its own while the class keeps result, so the same
        // settings can be handed out by a later edit.
        result->AddRef();
        *edited = result.get();
        return S_OK;
    }
    // Defined below FakeNamedCalc, because the body needs that type complete, while FakeNamedCalc
    // in turn uses the fields here. The inline on this declaration also covers the definition, as
    // a header included by several sources needs.
    inline HRESULT CreateCalculation(int32_t channel, IUnknown* context, ICalculation** calculation) override;

    std::u16string name;
    // Calculations look this up at each call, so a change also shows in those already made.
    std::vector<CalcEnumSourceInfo> sources;
    // A text the calculation gives of itself, in place of its class's name.
    std::u16string description;
    // Answered by DependsOn for the flags 0x20000001 alone; sources plays no part in that answer.
    bool readsOwnRecorded = false;
    // Raised by CreateCalculation only; calculations built through NamedCalc do not count.
    int made = 0;

    struct Edit {
        bool withApplication;
        IUnknown* recording;
        IUnknown* context;
        int32_t channel;
        IPersistObject* current;
    };
    std::vector<Edit> edits;
    // What the dialog answers: S_OK with result, or the user cancelled (S_FALSE).
    HRESULT edit = S_FALSE;
    Kel::COMPtr<IPersistObject> result;

private:
    TQuonId m_id;
    bool m_calculation;
};

// A calculation with the enumeration host's face: its sources, and a text of its own.
class FakeNamedCalc final
    : public ComObject<ICalculation, FakeOffLineData, ComInterface<IChannelCalc2, IChannelCalc>, ICalcEnumHost> {
public:
    // The class must not be null, since the answers below read through it unchecked.
    explicit FakeNamedCalc(FakeCalcClass* calculationClass) : m_class(calculationClass) {}

    // ICalculation and IChannelCalc
    HRESULT SetSettings(IPersistObject*, VARIANT_BOOL) override { return S_OK; }
    HRESULT Remove() override { return E_NOTIMPL; }
    HRESULT GetChannel(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetCapabilities(int32_t* flags) override
    {
        *flags = 0;
        return S_OK;
    }
    HRESULT GetSettings(IPersistObject** settings) override
    {
        *settings = nullptr;
        // S_FALSE is a success code, so a caller testing with SUCCEEDED must still check the
        // pointer for null.
        return S_FALSE;
    }
    HRESULT GetCalculationClass(ICalculationClass** out) override
    {
        *out = m_class.get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT GetClassId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetUnitsConversion(int32_t, int32_t, IUnknown** conversion, VARIANT_BOOL*) override
    {
        *conversion = nullptr;
        return E_NOTIMPL;
    }
    // IChannelCalc2
    HRESULT GetOption(int32_t, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetCalcText(int32_t, IAutoKelString** text) override
    {
        *text = nullptr;
        // An empty description counts as none, which leaves the caller to fall back on the class's
        // name.
        if (m_class->description.empty())
            return E_NOTIMPL;
        return HandOut(m_class->description, text);
    }
    // IOffLineData
    HRESULT DependsOn(int32_t channel, VARIANT_BOOL, uint32_t flags, uint32_t* answer) override
    {
        *answer = 0;
        // This value asks a separate question and ignores the channel. For other flags the sources
        // decide: with sources on channels 1 and 3, channel 3 answers 1 and channel 2 answers 0.
        if (flags == 0x20000001)
            *answer = m_class->readsOwnRecorded ? 1 : 0;
        else
            for (const CalcEnumSourceInfo& source : m_class->sources)
                if (source.channel == channel)
                    *answer = 1;
        return S_OK;
    }
    HRESULT NotifyChange(uint32_t, int32_t, int32_t) override { return S_OK; }
    // ICalcEnumHost
    HRESULT SetEnum(ICalculationClass*, int32_t, IUnknown*, ICalcEnum*) override { return E_NOTIMPL; }
    HRESULT SetParams(IAutoKelString*, int32_t*) override { return E_NOTIMPL; }
    HRESULT GetParams(IAutoKelString**) override { return E_NOTIMPL; }
    HRESULT SetEnumOld(ICalculationClass*, int32_t, IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT SetSources(int32_t, const CalcEnumSourceInfo*, const double*) override { return E_NOTIMPL; }
    HRESULT GetScaling(double*) override { return E_NOTIMPL; }
    HRESULT GetSource(int32_t index, CalcEnumSourceInfo* source, int32_t* count) override
    {
        *count = static_cast<int32_t>(m_class->sources.size());
        // The count is already written, so a refused index still tells how many there are: with
        // two sources, index 2 fails but count reads 2.
        if (index < 0 || index >= *count)
            return E_INVALIDARG;
        *source = m_class->sources[static_cast<size_t>(index)];
        return S_OK;
    }
    HRESULT ComputeRange(IUnknown*, uint32_t, uint32_t, float*, float*, uint32_t) override { return E_NOTIMPL; }

private:
    Kel::COMPtr<FakeCalcClass> m_class;
};

HRESULT FakeCalcClass::CreateCalculation(int32_t, IUnknown*, ICalculation** calculation)
{
    // The reference the new object starts with passes to the caller, so none is added here.
    ++made;
    *calculation = new FakeNamedCalc(this);
    return S_OK;
}

// Gives the concrete type, and skips CreateCalculation so that the class's made count stays as it
// was.
inline Kel::COMPtr<FakeNamedCalc> NamedCalc(FakeCalcClass* calculationClass)
{
    Kel::COMPtr<FakeNamedCalc> made;
    made.Attach(new FakeNamedCalc(calculationClass));
    return made;
}

// A module's child data; with a mask it is also a dynamic comment generator.
class FakeChild final : public ComObject<IKymarDataChildData, IDynamicCommentGenerator> {
    using Base = ComObject<IKymarDataChildData, IDynamicCommentGenerator>;

public:
    FakeChild(int32_t id, uint32_t mask) : m_id(id), m_mask(mask) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // With a zero mask the child hides the generator interface, as a module without dynamic
        // comments would.
        if (riid == IDynamicCommentGenerator::iid && m_mask == 0) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return Base::QueryInterface(riid, object);
    }
    HRESULT GetClassId(int32_t* id) override
    {
        *id = m_id;
        return S_OK;
    }
    HRESULT CloneFor(IUnknown*, IKymarDataChildData**) override { return E_NOTIMPL; }
    HRESULT DataChanged(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT RecordCountChanged(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT ChannelChanged(int32_t reserved, uint32_t flags, int32_t channel, int32_t a, int32_t b, int32_t firstRecord,
                           int32_t ticks, int32_t lastRecord, int32_t first, int32_t end) override
    {
        // Kept in parameter order, so a test can compare a whole call with one array. The flags
        // become signed: 0x80000000 is stored as a negative number.
        m_channelChanges.push_back({reserved, static_cast<int32_t>(flags), channel, a, b, firstRecord, ticks,
                                    lastRecord, first, end});
        return S_OK;
    }
    std::vector<std::array<int32_t, 10>> m_channelChanges;
    // Bits are merged in, so several generators can fill one mask: a caller's 0x1 with a mask of
    // 0x4 gives 0x5. The caller must initialise it first.
    HRESULT GetCommentChannels(int32_t, int32_t, uint32_t* mask) override
    {
        *mask |= m_mask;
        return S_OK;
    }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT CalculationChanged(uint32_t, int32_t) override { return S_OK; }

private:
    int32_t m_id;
    uint32_t m_mask;
};

struct Recording {
    // The reference taken here is given back by the destructor, so the data outlives this object
    // if something else still holds it.
    explicit Recording(int32_t channels = 4) : data(new KymarMemData(channels, 128, 0)) { data->AddRef(); }
    ~Recording() { data->Release(); }
    KymarMemData* operator->() const { return data; }
    KymarMemData* data;
};

} // namespace Kymar::fakes
