/*
 * Keeps one set of acquisition settings and shares a unit with the other proxies attached to it.
 * The owner is the proxy whose settings are on the hardware; option changes made on another proxy
 * stay in its settings until it is made current. Sampling and dialogs take locks on the shared
 * DravexHardware, and MayDriveHardware refuses a proxy that is not the owner while a lock is held,
 * so each Lock needs its Unlock. Changes go out as numbered events through Tell, to the channel
 * observers and, for channel settings, to the data client.
 */
#include "app/acquisition_ui/proxy/ProxyTorvel.h"

#include <algorithm>

#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyDXGlobal.h"
#include "app/acquisition_ui/proxy/ProxyTexts.h"
#include "app/data/interfaces/IKymarData.h"
#include "base/errors/Errors.h"
#include "base/number/NumberText.h"
#include "framework/client/messages/MessageClassIds.h"
#include "hardware/frontends/stimulator/Stimulator.h"

// ---- the channel part

ProxyTorvelChannels::ProxyTorvelChannels()
{
    AnInChannels.reserve(kChannelCapacity);
    AnOutChannels.reserve(kChannelCapacity);
}

ProxyTorvelChannels::ProxyTorvelChannels(const ProxyTorvelChannels& other)
    : AnInChannels(other.AnInChannels), AnOutChannels(other.AnOutChannels)
{
    // The copied channels still point at the other object's part; each is turned to this one, or
    // it would reach into the source and dangle once that is gone.
    for (auto& channel : AnInChannels)
        channel.part = this;
    for (auto& channel : AnOutChannels)
        channel.part = this;
}

// ---- the observers

TQuonId DravexEvents::Id(uint16_t number)
{
    // Ids are kept per number, but a 0 is not final: while the family id is still 0, each call
    // tries again. The range check comes first because number indexes the table; 17 is the last
    // valid value and 18 gives 0.
    static TQuonId ids[kLast + 1] = {};
    if (number > kLast)
        return 0;
    if (ids[number] == 0 && KymarIds::GetDravexMsgFamilyId() != 0)
        ids[number] = Quon::MakeQuonId(KymarIds::GetDravexMsgFamilyId(), number);
    return ids[number];
}

ProxyTorvelObservers::ProxyTorvelObservers() { m_channelObservers.reserve(kObserverCapacity); }

void ProxyTorvelObservers::AddChannelObserver(ProxyTorvelObserver* observer)
{
    // Null and an observer already listed are ignored, so an observer is told once per change and
    // a single removal is enough.
    if (observer && std::find(m_channelObservers.begin(), m_channelObservers.end(), observer) == m_channelObservers.end())
        m_channelObservers.push_back(observer);
}

void ProxyTorvelObservers::RemoveChannelObserver(ProxyTorvelObserver* observer)
{
    m_channelObservers.erase(std::remove(m_channelObservers.begin(), m_channelObservers.end(), observer),
                             m_channelObservers.end());
}

void ProxyTorvelObservers::Tell(uint16_t event, void* arguments)
{
    // An event whose id cannot be built yet is dropped, not queued for later.
    const TQuonId id = DravexEvents::Id(event);
    if (id != 0)
        NotifyObservers(id, arguments);
}

void ProxyTorvelObservers::NotifyChannelOptions(int32_t channel)
{
    NotifyChannelObservers(ChannelNotifyKind::kOptions, channel);
}

void ProxyTorvelObservers::NotifyUnitsChanged(int32_t channel, const UnitConvHandle& handle)
{
    NotifyChannelObservers(ChannelNotifyKind::kUnits, channel);
    // The arguments live on this stack frame and point at the caller's handle, so an observer must
    // copy what it wants to keep after the call.
    ChannelUnitsEvent arguments{channel, &handle};
    Tell(DravexEvents::kUnitsChanged, &arguments);
}

void ProxyTorvelObservers::NotifyChannelOn(int32_t channel, bool on)
{
    NotifyChannelObservers(ChannelNotifyKind::kOnOff, channel);
    ChannelOnEvent arguments{channel, static_cast<uint8_t>(on ? 1 : 0)};
    Tell(DravexEvents::kChannelOn, &arguments);
}

void ProxyTorvelObservers::NotifyChannelName(int32_t channel, const Kel::String& name)
{
    ChannelNameEvent arguments{channel, name.Interface()};
    Tell(DravexEvents::kChannelName, &arguments);
}

void ProxyTorvelObservers::NotifyDisplaySettings(int32_t channel) { Tell(DravexEvents::kDisplaySettings, &channel); }

void ProxyTorvelObservers::NotifyRecordingOption(bool on)
{
    uint8_t flag = on ? 1 : 0;
    Tell(DravexEvents::kRecordMode, &flag);
}

void ProxyTorvelObservers::NotifyUnitEvent(int32_t value) { Tell(DravexEvents::kUnitEvent, &value); }

void ProxyTorvelObservers::NotifyChannelCount(int32_t count) { Tell(DravexEvents::kChannelCount, &count); }

void ProxyTorvelObservers::NotifyChannelSource(int32_t channel) { Tell(DravexEvents::kChannelSource, &channel); }

void ProxyTorvelObservers::NotifySamplingInterval(double seconds) { Tell(DravexEvents::kSamplingInterval, &seconds); }

void ProxyTorvelObservers::NotifyChannelInterval(int32_t channel, double seconds)
{
    ChannelIntervalEvent arguments{channel, seconds};
    Tell(DravexEvents::kChannelInterval, &arguments);
}

void ProxyTorvelObservers::NotifyOptionChanged(int32_t code) { Tell(DravexEvents::kOptionChanged, &code); }

void ProxyTorvelObservers::NotifyChannelObservers(int32_t kind, int32_t channel)
{
    // An observer may leave the list while it is told.
    const std::vector<ProxyTorvelObserver*> observers = m_channelObservers;
    for (ProxyTorvelObserver* observer : observers)
        observer->ChannelNotify(kind, channel);
}

// ---- construction

namespace {

// Null for a foreign object or a unit without a controller, so the settings then start without a
// unit global.
DXGlobal* ControllerGlobal(IDravexHardware* hardware)
{
    DravexHardware* unit = DravexHardware::From(hardware);
    return unit && unit->Controller() ? &unit->Controller()->Global() : nullptr;
}

} // namespace

ProxyTorvel::ProxyTorvel(IDravexHardware* hardware)
    : m_settings(ControllerGlobal(hardware)), m_statusText(ProxyText(kStoppedText))
{
    m_uiClients.reserve(ProxyTorvelObservers::kObserverCapacity);
    DravexHardware* unit = DravexHardware::From(hardware);
    // A null or foreign interface falls back to the placeholder. Lock and Unlock rely on this, as
    // they use m_hardware without a null check.
    AttachHardwareInternal(unit ? unit : GetPlaceholderHardware().get(), true);
    if (Stimulator* stimulator = m_settings.GetStimulator())
        stimulator->AttachUnit(this);
}

ProxyTorvel::ProxyTorvel(const ProxyTorvel& other)
    : DataAcquisitionObserver(), ProxyTorvelChannels(other), ProxyTorvelObservers(), IDravex(), ISamplingSetupSource(),
      IChannelNameSource(), Kel::CComObjectRoot(), DXGlobalHolder(), m_settings(other.m_settings),
      m_statusText(ProxyText(kStoppedText)), m_changedInputs(other.m_changedInputs), m_uiClients(other.m_uiClients)
{
    // The copy joins the same unit but does not ask to become current, so making a copy leaves the
    // unit with the settings it has. Observers, client and sampling state are not taken from the
    // source.
    AttachHardwareInternal(other.m_hardware.get(), false);
    if (Stimulator* stimulator = m_settings.GetStimulator())
        stimulator->AttachUnit(this);
}

ProxyTorvel::~ProxyTorvel()
{
    // The stimulator keeps a link back to its unit, which must be cleared before this object goes.
    if (Stimulator* stimulator = m_settings.GetStimulator())
        stimulator->AttachUnit(nullptr);
    if (m_hardware) {
        // A proxy destroyed while sampling gives back the lock SetSampling took; otherwise the
        // count would stay above 0 and the remaining proxies could not drive the unit.
        if (m_sampling)
            m_hardware->RemoveLock();
        if (m_hardware->Owner() == this)
            m_hardware->SetOwner(nullptr);
        m_hardware->RemoveProxy(this);
    }
}

ProxyTorvel* ProxyTorvel::MakeCopy() const { return new ProxyTorvel(*this); }

HRESULT ProxyTorvel::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown is answered with one fixed base, IDravex, since COM compares objects by their
    // IUnknown pointer and the interface bases of this class have different addresses.
    if (riid == IUnknown::iid || riid == IDravex::iid)
        *object = static_cast<IDravex*>(this);
    else if (riid == ISubject::iid)
        *object = static_cast<ISubject*>(this);
    else if (riid == ISamplingSetupSource::iid)
        *object = static_cast<ISamplingSetupSource*>(this);
    else if (riid == IChannelNameSource::iid)
        *object = static_cast<IChannelNameSource*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG ProxyTorvel::Release()
{
    // The count is kept in a local because m_refCount no longer exists after the delete.
    const ULONG left = static_cast<ULONG>(--m_refCount);
    if (left == 0)
        delete this;
    return left;
}

// ---- the unit

void ProxyTorvel::AttachHardwareInternal(DravexHardware* hardware, bool makeCurrent)
{
    // Holds the new unit through the swap, so it outlives the release of the old one even when
    // both are the same object.
    Kel::COMPtr<DravexHardware> held(hardware);
    if (m_hardware) {
        // A sampling proxy's lock moves with it: taken off the old unit here and put on the new
        // one below, so both counts stay balanced.
        if (m_sampling)
            m_hardware->RemoveLock();
        m_hardware->RemoveProxy(this);
        if (m_hardware->Owner() == this)
            m_hardware->SetOwner(nullptr);
    }
    m_hardware = held;
    if (m_hardware) {
        m_hardware->AddProxy(this);
        if (m_sampling)
            m_hardware->AddLock();
    }
    m_reloadDefaults = true;
    // The proxy takes over only a unit that has a controller and is not locked by another;
    // otherwise it stays attached without being the owner.
    if (makeCurrent && MayDriveHardware())
        MakeCurrentIfNeeded();
    Tell(DravexEvents::kAttached, nullptr);
}

bool ProxyTorvel::IsOwner() const { return m_hardware && m_hardware->Owner() == this; }

bool ProxyTorvel::MayDriveHardware() const
{
    // An unlocked unit is open to any attached proxy, a locked one only to its owner: with a lock
    // count of 1, the owner gets true and the others false.
    return Controller() != nullptr && (m_hardware->LockCount() == 0 || IsOwner());
}

// Asks for more than a controller: the controller's global object must also answer true to
// IsHardwareUnit.
bool ProxyTorvel::IsHardwareBacked() const { return Controller() != nullptr && Controller()->Global().IsHardwareUnit(); }

// Never null, which the callers count on: without a controller they get the shared no-unit object,
// whose input and output counts are 0.
DXGlobal* ProxyTorvel::GetGlobal()
{
    DataAcquisitionController* controller = Controller();
    return controller ? &controller->Global() : &ProxyDXGlobal::Instance();
}

const DXGlobal* ProxyTorvel::GetGlobal() const { return const_cast<ProxyTorvel*>(this)->GetGlobal(); }

int32_t ProxyTorvel::UnitChannelCount() const { return GetGlobal()->GetInChannelCount(); }

void ProxyTorvel::MakeCurrentIfNeeded()
{
    // The nesting count stops a second entry while MakeCurrent is still running. The catch
    // restores it before passing the exception on, or one failure would keep this proxy from ever
    // becoming current again.
    if (m_makeCurrentNesting != 0 || IsOwner())
        return;
    ++m_makeCurrentNesting;
    try {
        MakeCurrent();
    } catch (...) {
        --m_makeCurrentNesting;
        throw;
    }
    --m_makeCurrentNesting;
}

void ProxyTorvel::Lock()
{
    // The settings go to the unit before the lock is counted. SetOwner still follows, because
    // MakeCurrentIfNeeded does nothing while nested, and the holder of the lock has to be the
    // owner for MayDriveHardware to let it through.
    if (m_makeCurrentNesting == 0 && !IsOwner())
        MakeCurrentIfNeeded();
    m_hardware->SetOwner(this);
    m_hardware->AddLock();
}

void ProxyTorvel::Unlock() { m_hardware->RemoveLock(); }

ProxyTorvel::HardwareLock::HardwareLock(ProxyTorvel& proxy) : m_proxy(proxy), m_holds(true) { m_proxy.Lock(); }

ProxyTorvel::HardwareLock::~HardwareLock()
{
    if (m_holds)
        m_proxy.Unlock();
}

ProxyTorvel::DialogLock::DialogLock(ProxyTorvel& proxy) : m_proxy(proxy), m_holds(true)
{
    m_proxy.Lock();
    m_proxy.m_dialogHold = true;
}

ProxyTorvel::DialogLock::~DialogLock()
{
    // Undoes the constructor, then clears the owner, so that the next proxy to need the unit, this
    // one included, has to be made current again.
    m_proxy.m_dialogHold = false;
    if (m_holds)
        m_proxy.Unlock();
    m_proxy.m_hardware->SetOwner(nullptr);
}

ProxyTorvel::SuspendSampling::SuspendSampling(ProxyTorvel& proxy) : m_proxy(proxy)
{
    // Saved before the stop, so the destructor's choice to restart does not depend on what
    // m_sampling becomes in between.
    m_proxy.m_restartPending = m_proxy.m_sampling;
    if (m_proxy.m_sampling && m_proxy.Controller())
        m_proxy.Controller()->StopSampling();
}

ProxyTorvel::SuspendSampling::~SuspendSampling()
{
    if (!m_proxy.m_restartPending)
        return;
    m_proxy.m_restartPending = false;
    if (DataAcquisitionController* controller = m_proxy.Controller()) {
        // The text of a failed restart goes nowhere, as a destructor has no caller to give it to.
        Kel::String dropped;
        controller->StartSampling(dropped);
    }
}

void ProxyTorvel::UpdateStimulator()
{
    Stimulator* stimulator = m_settings.GetStimulator();
    if (!stimulator || !IsHardwareBacked())
        return;
    // The link may point at another proxy, so it is turned to this one before the settings are
    // applied.
    if (stimulator->GetUnitLink() != this)
        stimulator->AttachUnit(this);
    stimulator->SetChangeSubject(static_cast<ISubject*>(this));
    stimulator->ApplyAll();
}

// ---- the data-acquisition observer

void ProxyTorvel::SetSampling(bool on)
{
    // Only a real change passes, which keeps locks and unlocks paired: two calls with true take
    // one lock.
    if (m_sampling == on)
        return;
    m_sampling = on;
    if (on) {
        Lock();
    } else {
        Unlock();
        // Ends the timed run that StartSamplingEx may have set up, so the next start does not
        // inherit its user-trigger-only mode.
        m_settings.GetTriggerSetup().UserTriggerOnly = false;
    }
    // The macro player's wait and the stimulator dialogs follow the unit's sampling state.
    uint8_t flag = on ? 1 : 0;
    Tell(KymarIds::kDravexSamplingStateEvent, &flag);
}

void ProxyTorvel::SetStatusText(const Kel::String& text)
{
    m_statusText = text;
    Tell(DravexEvents::kStatusText, m_statusText.Interface());
}

void ProxyTorvel::NotifySamplingStarting(int32_t value) { Tell(DravexEvents::kSamplingStarting, &value); }

void ProxyTorvel::NotifySamplingEnded(int32_t value) { Tell(DravexEvents::kSamplingEnded, &value); }

void ProxyTorvel::OnInputChanged(int32_t input)
{
    Tell(DravexEvents::kInputChanged, &input);
    // On the owner's unlocked unit the stored range is sent to the changed input again:
    // GetInputOption reads it from the settings and SetInputOption passes it to the unit. The
    // observers are then told of each channel mapped to that input.
    if (IsOwner() && m_hardware->LockCount() < 1) {
        QuickSetCode range(kRangeCode, kAskFlags, 0);
        if (GetInputOption(input, range)) {
            SetInputOption(input, range);
            for (int32_t channel : MappedChannels(m_settings, input))
                NotifyChannelObservers(ChannelNotifyKind::kInput, channel);
        }
    }
    // The mask has 32 bits, and a shift by a negative number or by 32 and more is undefined. Input
    // 3 sets the bit of value 8.
    if (input >= 0 && input < 32) {
        m_changedInputs |= 1u << input;
        if (input < m_settings.GetNumInputSetups())
            m_settings.GetInputSetupForWrite(input).Set(QuickSetCode(kFrontEndChangedCode, 2, 0));
    }
    // A proxy that is not the owner takes the unit over here, provided that nobody has it locked.
    if (!IsOwner() && m_hardware->LockCount() == 0 && Controller())
        MakeCurrentIfNeeded();
}

bool ProxyTorvel::SetInputOption(int32_t input, const QuickSetCode& record)
{
    if (input < 0 || input >= m_settings.GetNumInputSetups())
        return false;
    // The settings keep the record in any case; only the owner's change also reaches the unit at
    // once.
    m_settings.GetInputSetupForWrite(input).Set(record);
    if (IsOwner() && IsHardwareBacked()) {
        if (DXInput* unitInput = GetGlobal()->GetInput(input)) {
            QuickSetCode sent = record;
            // Only the copy loses the kNotForUnit bits; the stored record keeps them.
            sent.flags = static_cast<USHORT>(sent.flags & ~kNotForUnit);
            unitInput->ApplyOption(sent, nullptr);
        }
    }
    return true;
}

bool ProxyTorvel::GetInputOption(int32_t input, QuickSetCode& record) const
{
    if (input < 0 || input >= m_settings.GetNumInputSetups())
        return false;
    // record is both question and answer: its code picks the option, and the option found is
    // written over it.
    return m_settings.GetInputSetup(input).Find(record.Code(), record);
}

// ---- the client

void ProxyTorvel::TellClientSettingsChanged()
{
    if (m_client)
        m_client->PrepareChannels(static_cast<ISamplingSetupSource*>(this));
}

void ProxyTorvel::SetNotifyClient(bool notify)
{
    m_notifyClient = notify;
    // Single channel changes are withheld from the client while notifying is off, so turning it on
    // offers the whole setup again.
    if (notify)
        TellClientSettingsChanged();
}

double ProxyTorvel::ChannelInterval(int32_t channel) const
{
    const double rate = RateTableValue(m_settings.GetChannelSpeedIndex(channel));
    // Seconds per sample: a table rate of 400 gives 0.0025. A rate of 0 or less falls back to 1 ms
    // instead of dividing by zero.
    return rate > 0 ? 1.0 / rate : 0.001;
}

void ProxyTorvel::NotifyClientChannelChanged(int32_t channel)
{
    if (!m_client || !m_notifyClient)
        return;
    LiveChannelDescription description;
    VARIANT_BOOL present = VARIANT_FALSE;
    DescribeChannel(channel, &present, &description);
    m_client->SetChannelSetup(channel, present, ChannelInterval(channel), &description,
                              static_cast<IChannelNameSource*>(this));
}

void ProxyTorvel::NotifyUnitsChanged(int32_t channel, const UnitConvHandle& handle)
{
    // Observers hear of the change before the client does. The qualified call is needed, as the
    // plain name would call this method again.
    ProxyTorvelObservers::NotifyUnitsChanged(channel, handle);
    NotifyClientChannelChanged(channel);
}

void ProxyTorvel::NotifyChannelOn(int32_t channel, bool on)
{
    ProxyTorvelObservers::NotifyChannelOn(channel, on);
    NotifyClientChannelChanged(channel);
}

void ProxyTorvel::NotifyChannelInterval(int32_t channel, double seconds)
{
    ProxyTorvelObservers::NotifyChannelInterval(channel, seconds);
    NotifyClientChannelChanged(channel);
}

HRESULT ProxyTorvel::GetSegmentInfo(double* secsPerTick, TimeDate* start)
{
    (void)start;
    if (!secsPerTick)
        return E_POINTER;
    // The tick is the interval of the fastest channel that is on, so no such channel has more than
    // one sample per tick. Channels on at rates 1000 and 400 give 0.001 s; with none on, the tick
    // is 1 ms.
    double fastest = 0;
    for (int32_t i = 0; i < m_settings.GetNumChannelSetups(); ++i)
        if (m_settings.IsChannelOn(i))
            fastest = std::max(fastest, RateTableValue(m_settings.GetChannelSpeedIndex(i)));
    *secsPerTick = fastest > 0 ? 1.0 / fastest : 0.001;
    return S_OK;
}

HRESULT ProxyTorvel::DescribeChannel(int32_t channel, VARIANT_BOOL* present, LiveChannelDescription* description)
{
    if (channel < 0 || channel >= m_settings.GetNumChannelSetups())
        return E_FAIL;
    if (present)
        *present = m_settings.IsChannelOn(channel) ? VARIANT_TRUE : VARIANT_FALSE;
    if (description) {
        description->kind = kSampleKind;
        // The description borrows the address of the handle the settings return and holds no copy,
        // so it must not outlive that handle.
        description->units = &m_settings.GetChannelUnitConvHandle(channel);
        double secsPerTick = 0.001;
        GetSegmentInfo(&secsPerTick, nullptr);
        // With channels on at rates 1000 and 400, the slower one gets 0.001 / 0.0025 = 0.4 samples
        // per tick and the faster one 1. A channel that is off does not shape the tick, so it can
        // come out above 1.
        description->header.samplesPerTick = secsPerTick / ChannelInterval(channel);
    }
    return S_OK;
}

HRESULT ProxyTorvel::GetChannelCount(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = m_settings.GetNumChannels();
    return S_OK;
}

HRESULT ProxyTorvel::GetChannelName(int32_t channel, IAutoKelString** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    // An index out of range and an unnamed channel both answer S_FALSE with a null name, so a
    // caller can tell them from a failure but not from each other.
    if (channel < 0 || channel >= m_settings.GetNumChannelSetups())
        return S_FALSE;
    const Kel::String& text = m_settings.GetChannelSetup(channel).GetName();
    if (text.IsEmpty())
        return S_FALSE;
    return Kel::HandOutText(text, name);
}

// ---- IDravex

HRESULT ProxyTorvel::GetHardwareName(IAutoKelString** name) { return Kel::HandOutText(GetGlobal()->GetUnitName(), name); }

namespace {

// Inputs of 2, 4 and 16 have their own codes; 8, like any other count, falls to 1002.
int32_t ModelCodeOfInputs(int32_t inputs)
{
    switch (inputs) {
    case 2:
        return 1000;
    case 4:
        return 1001;
    case 16:
        return 1003;
    default:
        return 1002;
    }
}

} // namespace

HRESULT ProxyTorvel::GetUnitValue(int32_t which, int32_t* value)
{
    if (!value)
        return E_POINTER;
    const DXGlobal* unit = GetGlobal();
    const bool backed = IsHardwareBacked();
    switch (which) {
    case 0:
        *value = backed ? ModelCodeOfInputs(unit->GetInputCount()) : 0;
        return S_OK;
    case 1:
        *value = backed ? unit->GetUnitClass() : 0;
        return S_OK;
    case 2: {
        *value = 0;
        if (backed) {
            // The range of output 0 is asked of the unit itself, not of the settings; a missing
            // output or a refused question leaves 0.
            DXOutput* output = const_cast<DXGlobal*>(unit)->GetOutput(0);
            QuickSetCode answer(kRangeCode, kAskFlags, 0);
            if (output && output->GetOption(answer))
                *value = static_cast<int32_t>(answer.IntValue());
        }
        return S_OK;
    }
    default:
        return E_FAIL;
    }
}

HRESULT ProxyTorvel::GetState(int32_t which, int32_t* value)
{
    if (!value)
        return E_POINTER;
    if (which == 0)
        *value = m_sampling ? 1 : 0;
    else if (which == 1)
        *value = IsHardwareBacked() ? 1 : 0;
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT ProxyTorvel::SetClient(IUnknown* client)
{
    m_client = Kel::Query<IKymarDataSink>(client);
    if (client && !m_client)
        return E_NOINTERFACE;
    // With a null client there is nobody to prepare, and an owner then hands the controller a null
    // target, which detaches the old one.
    TellClientSettingsChanged();
    if (IsOwner() && Controller())
        Controller()->SetSamplingTargets(m_client, this, &m_settings.GetTriggerSetup());
    return S_OK;
}

HRESULT ProxyTorvel::RemoveClient(IUnknown* client)
{
    Kel::COMPtr<IKymarDataSink> sink = Kel::Query<IKymarDataSink>(client);
    // Only the attached sink can be removed, compared by its IKymarDataSink pointer; another
    // object gets S_FALSE and changes nothing.
    if (!m_client || sink.get() != m_client.get())
        return S_FALSE;
    m_client.Reset();
    if (IsOwner() && Controller())
        Controller()->SetSamplingTargets(nullptr, this, &m_settings.GetTriggerSetup());
    return S_OK;
}

HRESULT ProxyTorvel::CreateCopy(IDravex** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    ProxyTorvel* made = MakeCopy();
    made->AddRef();
    *copy = static_cast<IDravex*>(made);
    return S_OK;
}

HRESULT ProxyTorvel::GetSettingsObject(TQuonId id, int32_t, IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    Stimulator* stimulator = m_settings.GetStimulator();
    if (id != kStimulatorSettingsId || !stimulator)
        return E_FAIL;
    return stimulator->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(object));
}

namespace {

HRESULT Reserved(int32_t* value)
{
    // Cleared so that a caller which ignores the failure code still reads 0.
    if (value)
        *value = 0;
    return E_NOTIMPL;
}

} // namespace

HRESULT ProxyTorvel::Reserved9(int32_t* value) { return Reserved(value); }
HRESULT ProxyTorvel::Reserved10(int32_t* value) { return Reserved(value); }
HRESULT ProxyTorvel::Reserved11(int32_t* value) { return Reserved(value); }
HRESULT ProxyTorvel::Reserved13(int32_t* value) { return Reserved(value); }

HRESULT ProxyTorvel::GetDigitalOutputChannel(uint32_t index, IUnknown** channel)
{
    if (!channel)
        return E_POINTER;
    *channel = nullptr;
    if (index >= static_cast<uint32_t>(std::max(0, GetGlobal()->GetDigitalOutputCount())))
        return E_FAIL;
    // The digital output channel object belongs to the proxy's display and event faces.
    return E_NOTIMPL;
}

// Answers 16 without a hardware unit, where the no-unit object's own count would be 0.
HRESULT ProxyTorvel::GetMaxChannels(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = IsHardwareBacked() ? GetGlobal()->GetInChannelCount() : 16;
    return S_OK;
}

namespace {

HRESULT Count(int32_t* out, int32_t value)
{
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

} // namespace

HRESULT ProxyTorvel::GetNumInputs(int32_t* count)
{
    // Capped at kMaxInChannels; the other three counts are passed on as the unit gives them.
    return Count(count, std::min(GetGlobal()->GetInputCount(), DXGlobal::kMaxInChannels));
}
HRESULT ProxyTorvel::GetNumOutputs(int32_t* count) { return Count(count, GetGlobal()->GetOutputCount()); }
HRESULT ProxyTorvel::GetNumDigitalOutputs(int32_t* count) { return Count(count, GetGlobal()->GetDigitalOutputCount()); }
HRESULT ProxyTorvel::GetNumDigitalInputs(int32_t* count) { return Count(count, GetGlobal()->GetDigitalInputCount()); }

HRESULT ProxyTorvel::GetStatusText(IAutoKelString** text) { return Kel::HandOutText(m_statusText, text); }

HRESULT ProxyTorvel::StartSampling(double seconds) { return StartSamplingEx(seconds, nullptr); }

HRESULT ProxyTorvel::StopSampling()
{
    if (!m_sampling)
        return E_FAIL;
    if (DataAcquisitionController* controller = Controller())
        controller->StopSampling();
    // A stop that gets this far also cancels a restart that a SuspendSampling may still owe.
    m_restartPending = false;
    return S_OK;
}

HRESULT ProxyTorvel::GetSampling(VARIANT_BOOL* on)
{
    if (!on)
        return E_POINTER;
    *on = m_sampling ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ProxyTorvel::ClearUserInterfaceClients()
{
    m_uiClients.clear();
    return S_OK;
}

void ProxyTorvel::AddUserInterfaceClient(IUnknown* client)
{
    if (client)
        m_uiClients.emplace_back(client);
}

HRESULT ProxyTorvel::GetDravexClass(IDravexClass** unitClass)
{
    if (!unitClass)
        return E_POINTER;
    *unitClass = GetDravexClassInstance();
    if (!*unitClass)
        return E_FAIL;
    (*unitClass)->AddRef();
    return S_OK;
}

HRESULT ProxyTorvel::SetStimulatorSite(IUnknown* site)
{
    m_stimulatorSite = site;
    return S_OK;
}

HRESULT ProxyTorvel::AttachHardware(IUnknown* hardware)
{
    DravexHardware* unit = DravexHardware::From(hardware);
    if (!unit)
        return E_FAIL;
    AttachHardwareInternal(unit, true);
    return S_OK;
}

HRESULT ProxyTorvel::GetOEMResource(uint32_t type, int32_t id, uint32_t* length, void* buffer)
{
    if (!IsHardwareBacked()) {
        if (length)
            *length = 0;
        return E_NOINTERFACE;
    }
    // Exceptions must not cross the COM boundary, so they become E_FAIL. A negative size from the
    // unit is written back as 0, since the cast to unsigned would turn -1 into 4294967295.
    try {
        int32_t size = length ? static_cast<int32_t>(*length) : 0;
        const HRESULT result = GetGlobal()->ReadOEMResource(static_cast<int32_t>(type), id, length ? &size : nullptr,
                                                            static_cast<uint8_t*>(buffer));
        if (length)
            *length = static_cast<uint32_t>(std::max(0, size));
        return result;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT ProxyTorvel::StartSamplingEx(double seconds, IAutoKelString** message)
{
    if (message)
        *message = nullptr;
    // Checked before the trigger is touched, so a start refused here leaves the settings as they
    // were.
    if (!MayDriveHardware())
        return E_FAIL;
    // A length other than 0 makes a timed run that stops after that many seconds; 0 leaves the
    // trigger setup as the user has it.
    if (seconds != 0) {
        TriggerSetup& trigger = m_settings.GetTriggerSetup();
        trigger.UserTriggerOnly = true;
        trigger.stopTime = TriggerSetup::Duration(seconds);
    }
    DataAcquisitionController* controller = Controller();
    if (!controller || (m_hardware->LockCount() != 0 && !IsOwner()))
        return E_FAIL;
    Kel::String text;
    HRESULT result = E_FAIL;
    try {
        // The order matters: this proxy's settings have to be on the unit, and the stimulator
        // linked and applied, before the controller starts.
        MakeCurrentIfNeeded();
        UpdateStimulator();
        result = controller->StartSampling(text);
    } catch (const XKel& error) {
        // An error that carries a success code is turned into E_FAIL, or it would leave through
        // the success return below.
        result = FAILED(error.Code()) ? error.Code() : E_FAIL;
        text = error.Message();
    }
    if (SUCCEEDED(result))
        return result;
    // Observers are told of the failure whether or not the caller asked for the message.
    Tell(DravexEvents::kStartFailed, text.Interface());
    if (message)
        Kel::HandOutText(text, message);
    return result;
}

HRESULT ProxyTorvel::CreateCopyEx(VARIANT_BOOL resetTrigger, IDravex** copy)
{
    const HRESULT result = CreateCopy(copy);
    // The cast holds because CreateCopy makes a ProxyTorvel. Only the copy's trigger is reset, by
    // whether the shared unit has a trigger line; this proxy's trigger stays as it is.
    if (SUCCEEDED(result) && resetTrigger != VARIANT_FALSE)
        static_cast<ProxyTorvel*>(*copy)->m_settings.GetTriggerSetup().Reset(GetGlobal()->HasTriggerLine());
    return result;
}

HRESULT ProxyTorvel::GetHardware(IDravexHardware** hardware)
{
    if (!hardware)
        return E_POINTER;
    *hardware = m_hardware.get();
    // The caller receives a counted reference and has to release it.
    if (*hardware)
        (*hardware)->AddRef();
    return S_OK;
}
