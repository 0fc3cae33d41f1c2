// A proxy's settings in a document's storage: the settings record and the descriptor of the
// unit they were made on, which finds the unit again when the document is opened.
#include <exception>

#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/acquisition_ui/proxy/UnitTable.h"
#include "base/errors/Errors.h"
#include "base/persist/StorageStreams.h"
#include "hardware/frontends/stimulator/Stimulator.h"
#include "hardware/unit/DXGlobal.h"

namespace {

// Stimulator streams before this version kept the isolated stimulator's parameters as
// output option records.
constexpr uint16_t kFirstStimulatorVersionWithParameters = 9;

namespace LegacyCode {
// Option codes under which old documents kept the stimulator's values. They are matched against
// stored records, so the numbers have to stay as they are.
constexpr int32_t kMode = 26;
constexpr int32_t kCurrent = 27;
constexpr int32_t kBeep = 28;
constexpr int32_t kPulseCount = 31;
constexpr int32_t kPulseWidth = 33;
constexpr int32_t kPulseRate = 69;
} // namespace LegacyCode

// Tells which records are removed after the move. It has to name the same codes as the cases of
// the switch below: a code handled there but absent here would be applied and also stay in the
// output setup.
bool IsLegacyCode(int32_t code)
{
    return code == LegacyCode::kMode || code == LegacyCode::kCurrent || code == LegacyCode::kBeep ||
           code == LegacyCode::kPulseCount || code == LegacyCode::kPulseWidth || code == LegacyCode::kPulseRate;
}

// Moves the output records of an old document into the stimulator model.
void MoveLegacyStimulatorCodes(DXSettings& settings, DXGlobalHolder* holder)
{
    // Settings without a stimulator have nowhere to put the values, so their records stay
    // untouched.
    Stimulator* stimulator = settings.GetStimulator();
    if (!stimulator)
        return;
    // The model's limits come from the unit's outputs.
    stimulator->AttachUnit(holder);
    // Declared outside both loops, so one pulse count serves all outputs: the first one met while
    // the stimulator is isolated wins, and later ones are removed without being applied.
    bool pulseCountSeen = false;
    for (int32_t output = 0; output < settings.GetNumOutputSetups(); ++output) {
        OutputSetup& setup = settings.GetOutputSetupForWrite(output);
        // The index moves on only when a record is kept, since after a removal the next record
        // sits at the same index. With codes 26, 5, 27 the index stays 0 for 26, goes to 1 after 5
        // is kept, and 27 is then found at 1.
        for (int32_t i = 0; i < setup.Count();) {
            const QuickSetCode record = setup[i];
            const int32_t value = static_cast<int32_t>(record.IntValue());
            // Read anew for each record, before the switch, so a mode record takes effect for the
            // records after it. A current, width, count or rate record met while the stimulator is
            // not isolated is removed without being applied.
            const bool isolated = stimulator->IsIsolated();
            switch (record.Code()) {
            case LegacyCode::kMode:
                // Mode 0 leaves the stimulator's kind alone. Mode 2 gives repeat mode 1 and
                // another nonzero mode gives 0. The limits are refreshed after kind and mode are
                // set, ahead of the values that later records bring.
                if (value != 0) {
                    stimulator->SetKind(Stimulator::kIsolated);
                    stimulator->SetPulseRepeatMode(value == 2 ? 1 : 0);
                    stimulator->UpdateLevelLimits();
                    stimulator->UpdatePulseWidthLimits();
                }
                break;
            case LegacyCode::kCurrent:
                if (isolated)
                    stimulator->SetIsoCurrent(value);
                break;
            case LegacyCode::kBeep:
                // An on/off record: 1 on, 2 off.
                stimulator->SetBeep(value == 1);
                break;
            case LegacyCode::kPulseCount:
                if (isolated && !pulseCountSeen) {
                    stimulator->SetPulseCount(value);
                    pulseCountSeen = true;
                }
                break;
            case LegacyCode::kPulseWidth:
                if (isolated)
                    stimulator->SetPulseWidthMicroseconds(value);
                break;
            case LegacyCode::kPulseRate:
                if (isolated)
                    stimulator->SetFrequency(value, 0);
                break;
            default:
                break;
            }
            if (IsLegacyCode(record.Code()))
                setup.RemoveAt(i);
            else
                ++i;
        }
    }
}

// Gives null for a null storage, a missing stream or a failed open, so callers test only the
// pointer. Structured storage demands exclusive sharing for streams opened inside a storage.
Kel::COMPtr<IStream> OpenStream(IStorage* storage, const char16_t* name)
{
    Kel::COMPtr<IStream> stream;
    if (!storage || FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                               stream.ClearForOutput())))
        stream.Reset();
    return stream;
}

// STGM_CREATE replaces a stream of the same name, so saving again into one storage leaves no bytes
// of the earlier save behind.
Kel::COMPtr<IStream> CreateStream(IStorage* storage, const char16_t* name)
{
    Kel::COMPtr<IStream> stream;
    if (!storage || FAILED(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                                 stream.ClearForOutput())))
        stream.Reset();
    return stream;
}

} // namespace

// Writes two streams, each led by a version word. Without a controller, or when the table makes no
// descriptor, the second stream holds its version alone; reading that back yields no descriptor
// and the proxy keeps its unit.
HRESULT ProxyTorvel::WriteSettings(IStorage* storage)
{
    Kel::COMPtr<IStream> settings = CreateStream(storage, kSettingsStream);
    if (!settings)
        return E_FAIL;
    {
        Kel::StorageBinOutStream out(settings.get());
        out.WriteWord16(kSettingsVersion);
        try {
            m_settings.Write(&out);
        } catch (const XKel&) {
            return E_FAIL;
        }
        // The second way a write can fail: an error that was not thrown is still held in the
        // stream's state.
        if (out.State() != Kel::BinStream::kGood)
            return E_FAIL;
    }
    Kel::COMPtr<IStream> descriptor = CreateStream(storage, kDescriptorStream);
    if (!descriptor)
        return E_FAIL;
    Kel::StorageBinOutStream out(descriptor.get());
    out.WriteWord16(kDescriptorVersion);
    if (Controller()) {
        Kel::COMPtr<IUnknown> made = GetUnitTable().NewDescriptor(Controller()->Global());
        if (made)
            GetUnitTable().WriteDescriptor(made, &out);
    }
    return S_OK;
}

// Settings are required and come first; the unit is optional. Once the settings are taken over, a
// missing or unreadable descriptor, or one that matches no hardware, still ends in S_OK.
HRESULT ProxyTorvel::ReadSettings(IStorage* storage)
{
    Kel::COMPtr<IStream> settings = OpenStream(storage, kSettingsStream);
    if (!settings)
        return E_FAIL;
    {
        Kel::BinInStreamImpl in(new Kel::IStreamBuf(settings.get()), true);
        uint16_t version = 0;
        if (FAILED(in.ReadWord16(&version)))
            return E_FAIL;
        // Reported by exception, not by HRESULT, so callers must expect both. It is thrown before
        // the body is read, while the proxy is still unchanged.
        if (version > kSettingsVersion)
            throw XKel(DXSettingsCodes::kUnknownVersion);
        if (!ReadSettingsBody(&in))
            return E_FAIL;
    }

    // A descriptor that cannot be read leaves the proxy on its unit.
    Kel::COMPtr<IStream> descriptor = OpenStream(storage, kDescriptorStream);
    if (!descriptor)
        return S_OK;
    Kel::COMPtr<IUnknown> read;
    try {
        Kel::BinInStreamImpl in(new Kel::IStreamBuf(descriptor.get()), true);
        uint16_t version = 0;
        if (FAILED(in.ReadWord16(&version)))
            return S_OK;
        read = GetUnitTable().ReadDescriptor(&in);
    } catch (const std::exception&) {
        return S_OK;
    }
    IDravexClass* units = GetDravexClassInstance();
    if (!read || !units)
        return S_OK;
    Kel::COMPtr<IDravexHardware> hardware;
    // The proxy moves only when the class object finds hardware for the descriptor. By now
    // m_settings already holds the document's values.
    if (SUCCEEDED(units->GetHardware(read, hardware.ClearForOutput())) && hardware)
        AttachHardware(hardware);
    return S_OK;
}

bool ProxyTorvel::ReadSettingsBody(IBinInStream* stream)
{
    // Read into a copy, so that a record that breaks off half-way changes nothing.
    DXSettings read(m_settings);
    try {
        read.Read(stream);
    } catch (const std::exception&) {
        return false;
    }
    const Stimulator* stimulator = read.GetStimulator();
    // A stimulator stream of version 8 is converted, one of version 9 is not. With no outputs on
    // the current unit, as on the placeholder, the old records stay in the settings.
    if (stimulator && stimulator->GetReadVersion() < kFirstStimulatorVersionWithParameters &&
        GetGlobal()->GetOutputCount() != 0)
        MoveLegacyStimulatorCodes(read, this);

    // The point of no return: everything that makes this method return false lies above, so a
    // failed read leaves m_settings as it was.
    m_settings = read;
    // Any attaching so far was done on the local copy, so the stimulator now held in m_settings is
    // tied to this proxy here.
    if (Stimulator* own = m_settings.GetStimulator())
        own->AttachUnit(this);
    m_modified = false;
    // Ownership is given up before MakeCurrentIfNeeded, so that call does not find this proxy
    // still entered as owner from the time of its former settings.
    if (IsOwner())
        m_hardware->SetOwner(nullptr);
    MakeCurrentIfNeeded();
    return true;
}
