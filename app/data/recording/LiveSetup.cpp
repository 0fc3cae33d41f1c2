// The recording's on-line followers and live set-up: the sink slots that are not about the
// sampled data itself, the computation order of the channel calculations, the template
// segment's blocks before and during a run, and the child data attached by modules.
#include <algorithm>
#include <functional>
#include <set>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/interfaces/ISamplingSetup.h"
#include "app/data/recording/KymarMemData.h"
#include "base/errors/Errors.h"
#include "base/errors/ResultCodes.h"

namespace Kymar {

namespace {

// DependsOn's flags while the levels are built and while a channel's dependents are set up.
constexpr uint32_t kLevelDependenceFlags = 0x40000002;
// The low byte is 1, not the 2 of the level flags, so the first step of CollectDependents runs
// outside its cycle mode and a loop there is found by the path test.
constexpr uint32_t kSetupDependenceFlags = 0x40000001;

// Yields null both for a missing calculation and for one without an on-line side. The result of
// QueryInterface is dropped, so callers must test the pointer.
Kel::COMPtr<IOnLineDataSink> OnLineFaceOf(IOffLineData* calculation)
{
    Kel::COMPtr<IOnLineDataSink> sink;
    if (calculation)
        calculation->QueryInterface(IOnLineDataSink::iid, sink.ClearForOutputVoid());
    return sink;
}

// Channel 3 gives 0x8. A channel outside the mask gives 0, which makes a set, a clear or a test
// with it a harmless no-op and avoids an undefined shift.
uint32_t ChannelBit(int32_t channel)
{
    return channel >= 0 && channel < static_cast<int32_t>(kMaxChannels) ? 1u << channel : 0u;
}

} // namespace

HRESULT KymarMemData::AddOnLineSink(int32_t /*reserved*/, IUnknown* object)
{
    return m_onLine.AddOutside(object);
}

HRESULT KymarMemData::RemoveOnLineSink(int32_t /*reserved*/, IUnknown* object)
{
    m_onLine.RemoveOutside(object);
    return S_OK;
}

HRESULT KymarMemData::AddChildData(int32_t /*reserved*/, IUnknown* child)
{
    return m_onLine.AddChild(child);
}

HRESULT KymarMemData::FindChildData(int32_t /*reserved*/, int32_t id, IUnknown** child)
{
    return m_onLine.FindChild(id, child);
}

HRESULT KymarMemData::RemoveChildData(int32_t /*reserved*/, int32_t id)
{
    return m_onLine.RemoveChild(id);
}

// Turns the mask into ascending channel numbers: 0x5 gives 0 and 2, and an empty mask gives an
// empty list.
std::vector<int32_t> KymarMemData::GetCommentGeneratorChannels(int32_t kind, int32_t channel) const
{
    const uint32_t mask = m_onLine.GeneratorMask(kind, channel);
    std::vector<int32_t> channels;
    for (int32_t i = 0; i < static_cast<int32_t>(kMaxChannels); ++i)
        if (mask & (1u << i))
            channels.push_back(i);
    return channels;
}

HRESULT KymarMemData::GetSinkOptions(int32_t* option, VARIANT_BOOL* flag)
{
    if (!option || !flag)
        return E_POINTER;
    *option = 0;
    *flag = VARIANT_TRUE;
    // The loop runs over a copy, so a sink that changes m_calculations during the call cannot
    // invalidate it. Every sink gets the same two pointers, so a later one can overwrite an
    // earlier answer, and the outside sinks are asked last.
    for (const auto& calculation : std::vector(m_calculations))
        if (auto sink = OnLineFaceOf(calculation.get()))
            sink->GetSinkOptions(option, flag);
    return m_onLine.AskOutsideOptions(option, flag);
}

HRESULT KymarMemData::SamplingStarted()
{
    m_runStartSegments = static_cast<int32_t>(m_segments.size());
    m_restartPending = false;
    // Must be cleared before BuildOnlineCalcOrder, which adds bits to this mask.
    m_recomputeAtStopMask = 0;
    m_trimmed = false;
    BuildOnlineCalcOrder();
    m_onLine.SortOutsideByPriority();
    // The followers are told last, when the calculation order and the outside priorities are
    // already settled.
    m_onLine.TellSamplingStarted();
    return S_OK;
}

HRESULT KymarMemData::Notify(uint32_t code, int32_t value)
{
    const int32_t recordTicks = m_liveRecordTicks;
    switch (code) {
    case kNotifyPaused: {
        const VARIANT_BOOL paused = value ? VARIANT_TRUE : VARIANT_FALSE;
        // A repeated pause or resume ends here, so the zero time is not shifted twice and the
        // followers hear of no change.
        if (paused == m_paused)
            return S_OK;
        if (m_sampling && m_dataSource) {
            m_restartPending = true;
            // Moves the zero time past what the record already holds: 2000 ticks of 0.001 s move
            // it 2 s later. The tick count was read on entry, before the followers and EndSampling
            // run.
            m_recordZeroTime = TimeDate(m_recordZeroTime.GetSeconds() + recordTicks * m_template->m_info.secsPerTick,
                                        m_recordZeroTime.GetZone());
            // The followers hear of the change while sampling is still on and m_paused still has
            // its old value; both change afterwards.
            m_onLine.NotifyAll(code, value);
            EndSampling();
        }
        m_paused = paused;
        return S_OK;
    }
    case kNotifyAborted:
        // A record without a single tick ends silently: the followers are not told.
        if (recordTicks > 0)
            m_onLine.NotifyRecordEnds(value);
        return S_OK;
    case kNotifySamplingEnds:
        if (recordTicks > 0)
            m_onLine.NotifySamplingEnds(value);
        return S_OK;
    default:
        m_onLine.NotifyAll(code, value);
        return S_OK;
    }
}

// Gives each channel a level: 0 without a calculation, 1 with one, and higher for a calculation
// that reads other calculated channels. Each round compares the channels still in play pairwise
// and keeps only those that read another. If channel 2 reads calculated channel 1 and 3 reads 2,
// the rounds hold {1,2,3}, {2,3} and {3}, which leaves levels 1, 2 and 3.
void KymarMemData::BuildChannelLevels()
{
    m_chanLevels.clear();
    const uint32_t generatorMask = m_onLine.GeneratorMask(2, -2);
    std::vector<size_t> round; // indexes into m_chanLevels of the calculated channels
    for (size_t i = 0; i < m_calculations.size(); ++i) {
        const auto channel = static_cast<int32_t>(i);
        ChanLevel level;
        level.channel = channel;
        if (m_calculations[i]) {
            level.level = 1;
            // A comment generator's interest takes precedence over whatever need the followers
            // state for the channel.
            level.demand = (generatorMask & ChannelBit(channel)) ? kGeneratorDemand
                                                                 : m_onLine.HighestChannelNeed(channel);
            BlockRep* rep = m_template->At(i);
            const bool computedBlock = rep && rep->m_computedBlock;
            // Running live takes both a computed block in the template and a calculation with an
            // on-line side.
            level.offlineOnly = !(computedBlock && OnLineFaceOf(m_calculations[i].get()));
            round.push_back(m_chanLevels.size());
        } else {
            level.offlineOnly = !(m_rawInputMask & ChannelBit(channel));
        }
        m_chanLevels.push_back(level);
    }

    const size_t calculated = round.size();
    int32_t roundNumber = 2;
    // Without a loop the rounds run empty by themselves. Calculations that read each other would
    // stay in every round, so the number of passes is capped at one more than the calculated
    // channels: two that form a loop stop after three passes, at level 4.
    for (size_t pass = 0; !round.empty() && pass + 1 < calculated + 2; ++pass, ++roundNumber) {
        std::vector<size_t> next;
        for (size_t g : round) {
            for (size_t m : round) {
                if (g == m)
                    continue;
                ChanLevel& dependent = m_chanLevels[g];
                ChanLevel& input = m_chanLevels[m];
                uint32_t answer = 0;
                // A failed call counts as no dependence, just like an answer of 0.
                if (FAILED(m_calculations[static_cast<size_t>(dependent.channel)]->DependsOn(
                        input.channel, VARIANT_TRUE, kLevelDependenceFlags, &answer)) ||
                    answer == 0)
                    continue;
                dependent.level = roundNumber;
                // A calculation cannot run live if a calculated input of it cannot. Later rounds
                // repeat the test, so the mark also reaches readers that were looked at before
                // their input was marked.
                dependent.offlineOnly = dependent.offlineOnly || input.offlineOnly;
                // A channel that reads several others matches more than once but may enter the
                // next round only once.
                if (std::find(next.begin(), next.end(), g) == next.end())
                    next.push_back(g);
                input.dependents |= ChannelBit(dependent.channel);
                // An input nobody asked for takes over its reader's demand; with kNoDemand it
                // would be left out of the live order.
                input.demand = std::max(input.demand, dependent.demand);
            }
        }
        round = std::move(next);
    }

    m_onlineCapableMask = 0;
    for (const ChanLevel& level : m_chanLevels)
        if (level.level > 0 && !level.offlineOnly)
            m_onlineCapableMask |= ChannelBit(level.channel);
    // Lower levels come first so that inputs are computed before their readers, then higher
    // demand; ties keep channel order. The sort has to wait until here because the rounds address
    // m_chanLevels by position.
    std::stable_sort(m_chanLevels.begin(), m_chanLevels.end(), [](const ChanLevel& a, const ChanLevel& b) {
        return a.level != b.level ? a.level < b.level : a.demand > b.demand;
    });
}

// Does nothing until a set-up has marked the order stale. It walks the sorted levels, so
// calculations are handed to m_onLine with inputs ahead of their readers.
void KymarMemData::BuildOnlineCalcOrder()
{
    if (!m_calcOrderStale)
        return;
    m_calcOrderStale = false;
    BuildChannelLevels();
    m_onLine.ClearCalculationOrder(static_cast<size_t>(std::max<int32_t>(m_channelCount, 0)));
    // Starts from the raw inputs and is corrected per calculation. With raw channels 0 and 1
    // (0x3), an unwanted calculation on 1 leaves 0x1, and a live one on 2 then makes it 0x5.
    m_onlineComputedMask = m_rawInputMask;
    m_onlineCalcCount = 0;
    for (const ChanLevel& level : m_chanLevels) {
        if (level.level <= 0)
            continue;
        const uint32_t bit = ChannelBit(level.channel);
        BlockRep* rep = m_template->At(static_cast<size_t>(level.channel));
        if (level.offlineOnly || level.demand == kNoDemand) {
            m_onlineComputedMask &= ~bit;
            // Only a channel with a computed block in the template is marked for recomputing at
            // the stop.
            if (rep && rep->m_computedBlock)
                m_recomputeAtStopMask |= bit;
            continue;
        }
        IOffLineData* calculation = m_calculations[static_cast<size_t>(level.channel)].get();
        auto sink = OnLineFaceOf(calculation);
        if (!sink)
            continue;
        Kel::COMPtr<IOnlineDataSource> source;
        calculation->QueryInterface(IOnlineDataSource::iid, source.ClearForOutputVoid());
        // The source may be null here, since not every calculation need offer one. The last
        // argument is false for channels wanted by a comment generator.
        m_onLine.AddCalculation(level.channel, sink.get(), source.get(), level.demand != kGeneratorDemand);
        m_onlineComputedMask |= bit;
        ++m_onlineCalcCount;
    }
}

bool KymarMemData::CollectDependents(int32_t start, int32_t channel, uint32_t flags, std::vector<ChanDependence>& list)
{
    // A dependence read from a file may loop without passing the start channel: every
    // channel is walked from once, and meeting one on the current path again is a cycle.
    std::set<int32_t> visited{channel};
    std::vector<int32_t> path{channel};
    // Walks depth first. The answer a dependent gives becomes the change its own dependents are
    // asked about, so the flags can differ from step to step.
    const std::function<bool(int32_t, uint32_t)> walk = [&](int32_t from, uint32_t change) -> bool {
        const bool cycleMode = (change & 0xFF) == 2;
        // In cycle mode the top bit makes a channel count as calculated even when it has no
        // calculation.
        const bool hasCalculation = HasChannelCalculation(from) || (cycleMode && (change & 0x80000000u));
        for (size_t i = 0; i < m_calculations.size(); ++i) {
            if (!m_calculations[i])
                continue;
            const auto candidate = static_cast<int32_t>(i);
            uint32_t answer = 0;
            if (FAILED(m_calculations[i]->DependsOn(from, hasCalculation ? VARIANT_TRUE : VARIANT_FALSE, change,
                                                    &answer)) ||
                answer == 0)
                continue;
            if (candidate == start && cycleMode)
                return false;
            // Has to come before the visited test: a channel on the path is also in visited, so
            // the other order would take a loop for a branch that was already walked. When 1 and 2
            // both read 0 and 3 reads both, 3 is no loop and is listed once.
            if (std::find(path.begin(), path.end(), candidate) != path.end())
                return false;
            if (!visited.insert(candidate).second)
                continue; // reached before along another branch: its dependents are listed
            // Entries are added before the walk goes deeper, so when a loop stops it the list
            // still holds the dependents found so far.
            list.push_back({candidate, answer, 0, 0xFFFFFFFF});
            path.push_back(candidate);
            const bool completed = walk(candidate, answer);
            path.pop_back();
            if (!completed)
                return false;
        }
        return true;
    };
    return walk(channel, flags);
}

// Sets up the raw side of every channel first and the calculations afterwards, because these build
// their result blocks against the template. A failure returns at once and leaves the channels
// already handled as they are.
HRESULT KymarMemData::PrepareChannels(IUnknown* source)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        Kel::COMPtr<ISamplingSetupSource> setup;
        if (!source || FAILED(source->QueryInterface(ISamplingSetupSource::iid, setup.ClearForOutputVoid())) ||
            !setup)
            return E_INVALIDARG;
        int32_t channels = 0;
        setup->GetChannelCount(&channels);
        // The channel masks have one bit per channel: a unit with more channels is refused
        // rather than have channels share bits.
        if (channels > static_cast<int32_t>(kMaxChannels))
            return Kel::KEL_E_OUTOFRANGE;
        channels = std::max(channels, 0);
        Kel::COMPtr<IChannelDisplaySettings> display;
        source->QueryInterface(IChannelDisplaySettings::iid, display.ClearForOutputVoid());
        if (display)
            display->GetDisplaySetting(&m_displaySetting);
        Kel::COMPtr<IChannelNameSource> names;
        source->QueryInterface(IChannelNameSource::iid, names.ClearForOutputVoid());
        AllChanInfo& info = m_template->m_info;
        setup->GetSegmentInfo(&info.secsPerTick, &info.startTime);
        // Rebuilt from nothing: SetupLiveChannel sets the bit of each channel that is present.
        m_rawInputMask = 0;

        // Covers template channels the source no longer has. With 8 in the template and 4 in the
        // source, channels 4 to 7 are passed as not present, which removes their raw data.
        const int32_t count = std::max(static_cast<int32_t>(m_template->Count()), channels);
        for (int32_t channel = 0; channel < count; ++channel) {
            LiveChannelDescription description;
            VARIANT_BOOL present = VARIANT_FALSE;
            if (channel < channels)
                setup->DescribeChannel(channel, &present, &description);
            Kel::String name;
            bool named = false;
            if (names) {
                Kel::COMPtr<IAutoKelString> text;
                if (SUCCEEDED(names->GetChannelName(channel, text.ClearForOutput())) && text) {
                    name = Kel::String(text.get());
                    named = true;
                }
            }
            HRESULT result = SetupLiveChannel(channel, present != VARIANT_FALSE, description, 1.0,
                                              named ? &name : nullptr);
            if (FAILED(result))
                return result;
        }

        m_calcOrderStale = true;
        // Follows the order BuildChannelLevels last left, lowest level first; the levels are not
        // rebuilt here. The smaller size keeps the index inside m_chanLevels.
        const size_t listed = std::min(m_calculations.size(), m_chanLevels.size());
        for (size_t i = 0; i < listed; ++i) {
            HRESULT result = SetupComputedLiveChannel(m_chanLevels[i].channel);
            if (FAILED(result))
                return result;
        }
        return S_OK;
    });
}

// The one-channel counterpart of PrepareChannels: it replaces the raw side of the channel, then
// sets up again the calculations that depend on it, directly or through others.
HRESULT KymarMemData::SetChannelSetup(int32_t channel, VARIANT_BOOL present, double secsPerTick,
                                      const LiveChannelDescription* description, IUnknown* nameSource)
{
    return Kel::GuardedCall([&]() -> HRESULT {
        if (channel < 0 || channel >= static_cast<int32_t>(kMaxChannels))
            return Kel::KEL_E_OUTOFRANGE;
        // The tick length belongs to the whole template, so a channel being taken away leaves it
        // alone.
        if (present)
            m_template->m_info.secsPerTick = secsPerTick;
        Kel::COMPtr<IChannelNameSource> names;
        if (nameSource)
            nameSource->QueryInterface(IChannelNameSource::iid, names.ClearForOutputVoid());
        Kel::String name;
        bool named = false;
        if (names) {
            Kel::COMPtr<IAutoKelString> text;
            if (SUCCEEDED(names->GetChannelName(channel, text.ClearForOutput())) && text) {
                name = Kel::String(text.get());
                named = true;
            }
        }
        const LiveChannelDescription none;
        HRESULT result = SetupLiveChannel(channel, present != VARIANT_FALSE, description ? *description : none, 1.0,
                                          named ? &name : nullptr);
        if (FAILED(result))
            return result;
        std::vector<ChanDependence> dependents;
        // The channel itself never enters the list, because the walk starts with it on the path.
        const bool acyclic = CollectDependents(channel, channel, kSetupDependenceFlags, dependents);
        for (const ChanDependence& dependent : dependents) {
            result = SetupComputedLiveChannel(dependent.channel);
            if (FAILED(result))
                return result;
        }
        // The calculations read each other in a loop: those found are set up, the loop refused.
        return acyclic ? S_OK : E_FAIL;
    });
}

HRESULT KymarMemData::SetupLiveChannel(int32_t channel, bool present, const LiveChannelDescription& description,
                                       double ratio, const Kel::String* name)
{
    if (channel < 0 || channel >= static_cast<int32_t>(kMaxChannels))
        return Kel::KEL_E_OUTOFRANGE;
    const auto at = static_cast<size_t>(channel);
    const uint32_t bit = ChannelBit(channel);
    AllChan& live = *m_template;
    if (!present) {
        m_rawInputMask &= ~bit;
        if (at >= live.Count() || !live.At(at))
            return S_OK;
        // The slot is shared by raw and computed data, so a channel with a calculation loses only
        // its raw half; otherwise the whole slot is emptied.
        if (HasChannelCalculation(channel)) {
            BlockRep* rep = live.UniqueRep(at);
            rep->m_rawBlock.Reset();
            rep->m_rawUnits = UnitConvHandle();
        } else {
            live.Slot(at) = BlockRepRef();
        }
        return S_OK;
    }
    m_rawInputMask |= bit;
    if (live.Count() <= at)
        live.SetCount(at + 1);
    if (!live.At(at))
        live.Slot(at) = BlockRepRef(new BlockRep());
    BlockRep* rep = live.UniqueRep(at);
    Kel::COMPtr<IBlockData> block;
    HRESULT result = CreateBlock(description.kind, &description.header, block.ClearForOutput());
    if (FAILED(result))
        return result;
    if (!block)
        return E_INVALIDARG; // a kind no block is made of
    const double given = description.header.samplesPerTick;
    // A rate of 4 with a ratio of 0.5 gives 2. A rate that is zero or negative is ignored and the
    // ratio alone is used.
    const double samplesPerTick = given > 0 ? given * ratio : ratio;
    block->SetSamplesPerTick(samplesPerTick);
    rep->m_rawBlock = block;
    rep->m_rawUnits = description.units ? *description.units : UnitConvHandle();
    // The settings are replaced rather than edited, so a channel without a given name ends up with
    // an empty one.
    rep->m_settings = RefCountPtr<DataSettings::SettingsRep>(new DataSettings::SettingsRep(name ? *name : Kel::String()));
    return S_OK;
}

// Brings the computed half of a template slot in line with its calculation: a new result block and
// units if the calculation has output, otherwise the old ones are removed.
HRESULT KymarMemData::SetupComputedLiveChannel(int32_t channel)
{
    if (channel < 0 || channel >= static_cast<int32_t>(kMaxChannels))
        return Kel::KEL_E_OUTOFRANGE;
    const auto at = static_cast<size_t>(channel);
    const uint32_t bit = ChannelBit(channel);
    // Whether a computed block exists decides if the channel can run live, so the order must be
    // built again before the next run.
    m_calcOrderStale = true;
    AllChan& live = *m_template;
    IOffLineData* calculation = HasChannelCalculation(channel) ? m_calculations[at].get() : nullptr;
    // The mask follows the existence of a calculation, even if that has no output for the template
    // segment.
    if (calculation)
        live.m_computedMask |= bit;
    else
        live.m_computedMask &= ~bit;
    VARIANT_BOOL hasOutput = VARIANT_FALSE;
    if (calculation && SUCCEEDED(calculation->HasData(static_cast<int32_t>(kTemplateSegment), channel, &hasOutput)) &&
        hasOutput) {
        if (live.Count() <= at)
            live.SetCount(at + 1);
        if (!live.At(at))
            live.Slot(at) = BlockRepRef(new BlockRep());
        BlockRep* rep = live.UniqueRep(at);
        Kel::COMPtr<IBlockData> block;
        HRESULT result = calculation->CreateResultBlock(static_cast<int32_t>(kTemplateSegment), channel,
                                                        block.ClearForOutput());
        if (FAILED(result))
            return result;
        rep->m_computedBlock = block;
        calculation->SetUnits(static_cast<int32_t>(kTemplateSegment), channel, nullptr, &rep->m_computedUnits);
        return S_OK;
    }
    if (at >= live.Count() || !live.At(at))
        return S_OK;
    // The reverse of the raw case: a channel that is still sampled keeps its slot and loses only
    // the computed half.
    if (m_rawInputMask & bit) {
        BlockRep* rep = live.UniqueRep(at);
        rep->m_computedBlock.Reset();
        rep->m_computedUnits = UnitConvHandle();
    } else {
        live.Slot(at) = BlockRepRef();
    }
    return S_OK;
}

} // namespace Kymar
