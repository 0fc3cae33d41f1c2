/*
 * Finds units by walking adapter and target numbers, and carries command blocks to one of them. A
 * search starts with SetSearchPattern, which sets the first address; NextDevice then alternates
 * between NextPresentTarget, which looks for a target that answers, and MoveOn, which steps past
 * it. Execute sends commands through one request object kept between calls, and Reconnect drops
 * that object and inquires until the target answers again. All of them work on the same m_target,
 * under a recursive lock that the target shares.
 */
#include "hardware/driver/links/scsi/SCSIConnection.h"

#include <cstring>
#include <string>

#include "base/bootlog/BootLog.h"
#include "base/text/FormatStream.h"
#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/protocol/DriverClock.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "platform/com/LittleEndian.h"

namespace {

constexpr UINT kScsiDescriptionText = 19809;
const char16_t* const kUnknownScsiError = u"Unknown error in SCSI system.";

Kel::String Number(unsigned value) { return Kel::String(std::to_string(value).c_str()); }

// The decimal number at a position of the text; 0 without digits, at most 255.
uint8_t NumberAt(const Kel::String& text, int at)
{
    // "12.5" read at 0 gives 1, then 12, and stops at the dot. "300" passes 255 at its third digit
    // and gives 255, so a long row of digits cannot overflow.
    unsigned value = 0;
    for (int i = at; i >= 0 && i < text.Length(); ++i) {
        const char16_t ch = text[i];
        if (ch < u'0' || ch > u'9')
            break;
        value = value * 10 + unsigned(ch - u'0');
        if (value > 0xFF)
            return 0xFF;
    }
    return static_cast<uint8_t>(value);
}

bool BeginsWith(const Kel::String& text, const char16_t* prefix)
{
    const Kel::String start(prefix);
    return text.Length() >= start.Length() && text.Mid(0, start.Length()) == start;
}

// The status is the detail Do stores with kinds 6 and 8. It is one byte there, so 769 and 770
// cannot come from Do.
const char16_t* RequestStatusText(int32_t status)
{
    switch (status) {
    case 2: return u"SCSI Error: ABORTED.";
    case 3: return u"SCSI Error: ABORT FAIL.";
    case 4: return u"SCSI Error: ERR.";
    case 128: return u"SCSI Error: INVALID CMD.";
    case 129: return u"SCSI Error: INVALID HA.";
    case 130: return u"SCSI Error: NO DEVICE.";
    case 224: return u"SCSI Error: INVALID SRB.";
    case 228: return u"SCSI Error: FAILED INIT.";
    case 769: return u"SCSI Error: SCSI transaction timed out.";
    case 770: return u"SCSI Error: Bad host number used.";
    default: return kUnknownScsiError;
    }
}

const char16_t* HostStatusText(int32_t status)
{
    switch (status) {
    case 9: return u"SCSI Host Error: Timed out while SRB was waiting to be processed.";
    case 11: return u"SCSI Host Error: While processing the SRB, the adapter timed out.";
    case 13: return u"SCSI Host Error: While processing SRB, the adapter received a MESSAGE REJECT.";
    case 14: return u"SCSI Host Error: A bus reset was detected.";
    case 15: return u"SCSI Host Error: A parity error was detected.";
    case 16: return u"SCSI Host Error: The adapter failed in issuing REQUEST SENSE.";
    case 17: return u"SCSI Host Error: Selection Timeout.";
    case 18: return u"SCSI Host Error: Data overrun data underrun.";
    case 19: return u"SCSI Host Error: Unexpected bus free.";
    case 20: return u"SCSI Host Error: Target bus phase sequence failure.";
    default: return kUnknownScsiError;
    }
}

const char16_t* TargetStatusText(int32_t status)
{
    // Only the low six bits choose the text: 0x42 reads as 2, a check condition.
    switch (status & 0x3F) {
    case 0: return u"No target status error.";
    case 2: return u"Check Condition.";
    case 4: return u"Condition Met.";
    case 8: return u"Busy.";
    case 16: return u"Intermediate.";
    case 20: return u"Intermediate-condition met.";
    case 24: return u"Reservation conflict.";
    case 34: return u"Command Terminated.";
    case 40: return u"Queue full.";
    default: return u"Target specific status error.";
    }
}

// Kinds after which the connection is given up until it is reconnected.
bool ClosesConnection(int32_t kind)
{
    // Kinds outside 2 to 21 close the connection as well. Within the range a time-out (5) or a
    // device gone (8) closes it, while a check condition (20) leaves it open for the next command.
    if (kind < 2 || kind > 21)
        return true;
    switch (kind) {
    case 5:
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
        return true;
    default:
        return false;
    }
}

} // namespace

// Both wildcards are set but no address is, so NextDevice finds nothing until SetSearchPattern has
// run. The target keeps a reference to m_lock, which is declared before it and so outlives it.
SCSIConnection::SCSIConnection() : m_target(m_lock)
{
    m_adapterWildcard = true;
    m_targetWildcard = true;
    SCSIAccessLayer::Instance().Initialize();
}

SCSIConnection::SCSIConnection(const Kel::String& address) : m_target(m_lock)
{
    SCSIAccessLayer::Instance().Initialize();
    TakeAddress(address);
}

SCSIConnection::~SCSIConnection() = default;

// "2.5\KEL" gives adapter 2 and target 5, as the backslash ends the second number; without a dot
// the target is 0. The text is kept for Reconnect. Both flags are cleared so that nothing learned
// at an earlier address is used for this one.
void SCSIConnection::TakeAddress(const Kel::String& text)
{
    m_addressText = text;
    const int dot = text.Find(u'.');
    m_target.SetAddress(NumberAt(text, 0), dot < 0 ? 0 : NumberAt(text, dot + 1));
    m_target.SetAdapterInfoValid(false);
    m_target.SetInquired(false);
}

Kel::String SCSIConnection::TransportName() const { return Kel::String(u"SCSI"); }

// "*.*" walks everything, "1.*" the targets of adapter 1, "*.3" target 3 of each adapter, and
// "1.3" is a single address. A wildcard part starts at 0.
void SCSIConnection::SetSearchPattern(const Kel::String& pattern)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    SCSIAccessLayer::Instance().Rescan();
    const int dot = pattern.Find(u'.');
    m_adapterWildcard = pattern.Length() > 0 && pattern[0] == u'*';
    m_targetWildcard = dot >= 0 && dot + 1 < pattern.Length() && pattern[dot + 1] == u'*';
    const uint8_t adapter = m_adapterWildcard ? 0 : NumberAt(pattern, 0);
    const uint8_t target = m_targetWildcard || dot < 0 ? 0 : NumberAt(pattern, dot + 1);
    m_target.SetAddress(adapter, target);
    m_target.SetAdapterInfoValid(false);
    m_target.SetInquired(false);
    Kel::String stored = pattern;
    // The base class gets a device part too: "1.*" is stored as "1.*\*".
    if (pattern.Find(u'\\') < 0)
        stored += u"\\*";
    TVConnection::SetSearchPattern(stored);
}

// With a target wildcard only the id goes up, even past the adapter's last target;
// NextPresentTarget notices that and turns to the next adapter. With an adapter wildcard alone the
// id stays and the new adapter's information has to be read.
void SCSIConnection::MoveOn()
{
    const uint8_t adapter = m_target.Adapter();
    const uint8_t target = m_target.TargetId();
    if (m_targetWildcard) {
        m_target.SetAddress(adapter, static_cast<uint8_t>(target + 1));
        m_target.SetInquired(false);
    } else if (m_adapterWildcard) {
        m_target.SetAddress(static_cast<uint8_t>(adapter + 1), m_targetWildcard ? 0 : target);
        m_target.SetAdapterInfoValid(false);
    } else {
        // A single address is looked at once.
        m_target.SetNoAddress();
    }
}

// Begins with the present address itself and leaves m_target on the first target that answers.
// When there is none it clears the address, so further calls return false at once until a new one
// is set.
bool SCSIConnection::NextPresentTarget()
{
    if (m_target.HasAddress()) {
        SCSIAccessLayer& layer = SCSIAccessLayer::Instance();
        const unsigned adapters = layer.Initialize() ? layer.AdapterCount() : 0;
        try {
            unsigned adapter = m_target.Adapter();
            unsigned target = m_target.TargetId();
            while (adapter < adapters) {
                // AdapterInfoValid must come before TargetCount, which only returns what the
                // adapter inquiry stored.
                const unsigned targets = m_target.AdapterInfoValid() ? m_target.TargetCount() : 0;
                while (target < targets) {
                    if (m_target.TargetPresent())
                        return true;
                    if (!m_targetWildcard)
                        break;
                    ++target;
                    m_target.SetAddress(static_cast<uint8_t>(adapter), static_cast<uint8_t>(target));
                    m_target.SetInquired(false);
                }
                if (!m_adapterWildcard)
                    break;
                // With seven targets on adapter 0, "*.*" goes from 0.6 to 1.0, while "*.3" goes
                // from 0.3 to 1.3.
                ++adapter;
                if (m_targetWildcard)
                    target = 0;
                m_target.SetAddress(static_cast<uint8_t>(adapter), static_cast<uint8_t>(target));
                m_target.SetAdapterInfoValid(false);
            }
        } catch (const SCSIError&) {
        }
    }
    m_target.SetNoAddress();
    m_target.SetAdapterInfoValid(false);
    return false;
}

// Gives names such as "0.3\KEL" for identities that begin with KEL or *KEL. Other targets are
// logged and passed over; an empty name ends the search.
Kel::String SCSIConnection::NextDevice()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (;;) {
        if (!NextPresentTarget())
            return Kel::String();
        const Kel::String identity = m_target.IdentityText();
        Kel::String name = Number(m_target.Adapter());
        name += u'.';
        name += Number(m_target.TargetId());
        name += u'\\';
        name += identity;
        // A target can count as present without having given inquiry data; its identity is then
        // empty.
        if (identity.IsEmpty()) {
            MoveOn();
            continue;
        }
        Kel::String line(u"  Checking SCSI device at ");
        line += name;
        BootLogLine(line.View());
        // The step comes before the return, or the next call would find the same target again. The
        // name is already built, since the step changes the address.
        MoveOn();
        if (BeginsWith(identity, u"KEL") || BeginsWith(identity, u"*KEL")) {
            SetCurrentDeviceName(name);
            return name;
        }
    }
}

// Two codes are answered here from the adapter's alignment mask, without a request; the rest go to
// the target.
bool SCSIConnection::Execute(LinkCommand& command)
{
    if (!Connected())
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const uint32_t mask = m_target.AlignmentMask();
    if (command.Code() == LinkCommands::kAlignedAddress || command.Code() == LinkCommands::kAlignmentMask) {
        uint32_t value = mask;
        if (command.Code() == LinkCommands::kAlignedAddress) {
            // Rounds up to the next aligned address: with mask 3, 0x1001 becomes 0x1004 and 0x1004
            // stays.
            const uint32_t address = le::LoadU32(&command.bytes[1]);
            value = (address + mask) & ~mask;
        }
        // The answer goes back where the address came.
        for (int i = 0; i < 4; ++i)
            command.bytes[size_t(1 + i)] = static_cast<uint8_t>(value >> (8 * i));
        return true;
    }
    // ExecuteSRB reads the adapter's flags once, when it is built, so it has to be made after an
    // inquiry; dropping it in Reconnect has them read again.
    if (!m_request)
        m_request = std::make_unique<ExecuteSRB>(m_target);
    // The block is copied first because Do reads the sub-command from it to choose the direction.
    m_request->SetCommandBytes(command.bytes.data());
    SetLastError(SCSIError());
    const bool done = m_request->Do(command.Code(), command.dataLength, command.data);
    // The sense a check condition brought back goes with the block either way.
    std::memcpy(command.bytes.data() + LinkCommand::kSenseOffset, m_request->SenseArea(), Srb::kSenseAreaSize);
    if (done)
        return true;
    SetLastError(m_request->Result());
    if (ClosesConnection(m_request->Result().Kind()))
        SetConnected(false);
    return false;
}

// The first pause comes before the lock is taken; the attempts and the pauses between them hold
// it, so other locked calls wait. At least one attempt is made, and the limit is checked only
// between attempts. Without an answer the connected state stays as it was.
void SCSIConnection::Reconnect()
{
    DriverClock& clock = CurrentDriverClock();
    clock.Sleep(kReconnectPause);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_request.reset();
    SCSIAccessLayer::Instance().Initialize();
    TakeAddress(m_addressText);
    const uint32_t start = clock.Milliseconds();
    do {
        SCSIError result;
        m_target.SetAdapterInfoValid(false);
        if (m_target.InquireTarget(result)) {
            // The target gets time to settle before the connected mark lets commands through.
            clock.Sleep(kReconnectSettle);
            SetConnected(true);
            return;
        }
        clock.Sleep(kReconnectRetry);
    } while (clock.Milliseconds() - start < kReconnectLimit);
}

// The kind decides how the detail is read: kind 19 with detail 2 is "Check Condition.", kind 18
// with detail 17 is a selection timeout. Kinds without a case, such as 20, give the general text.
Kel::String SCSIConnection::ErrorText(int32_t kind, int32_t detail)
{
    switch (kind) {
    case SCSIError::kRequestStatus:
    case SCSIError::kBadStatus:
        return Kel::String(RequestStatusText(detail));
    case SCSIError::kTransferTooBig:
        return Kel::String(u"SCSI transfer block size too big or zero.");
    case SCSIError::kHostAdapterStatus:
        return Kel::String(HostStatusText(detail));
    case SCSIError::kTargetStatus:
        return Kel::String(TargetStatusText(detail));
    default:
        return Kel::String(kUnknownScsiError);
    }
}

Kel::String SCSIConnection::LastErrorText() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return ErrorText(LastError().Kind(), LastError().Detail());
}

Kel::String SCSIConnection::Name() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_nameCache.IsEmpty()) {
        m_nameCache = u"SCSI";
        m_nameCache += Number(m_target.Adapter());
        m_nameCache += u'.';
        m_nameCache += Number(m_target.TargetId());
    }
    return m_nameCache;
}

Kel::String SCSIConnection::ProductName() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // IdentityText may have to send an inquiry, which changes the target; hence the cast in a
    // const method.
    return const_cast<SCSITarget&>(m_target).IdentityText();
}

Kel::String SCSIConnection::Description() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Kel::OFormatStringStream format(::DriverText(kScsiDescriptionText));
    // The target id goes in ahead of the adapter number, the reverse of Name, and the resource
    // text has to fit this order.
    format << Number(m_target.TargetId()) << Number(m_target.Adapter()) << HostText();
    Kel::String text = format.str();
    text += u" SCSI";
    return text;
}

Kel::String SCSIConnection::HostText() const { return Kel::String(u"SCSI Host"); }

Kel::String SCSIConnection::DriverText() const { return Kel::String(u"KEL SPT"); }

TransportMaker ScsiTransportMaker()
{
    // open makes a connection for one given address, makeEnumerator one with both wildcards set
    // for a search.
    TransportMaker maker;
    maker.connectionKind = TVConnection::kScsiKind;
    maker.open = [](const Kel::String& address) -> std::unique_ptr<TVConnection> {
        return std::make_unique<SCSIConnection>(address);
    };
    maker.makeEnumerator = []() -> std::unique_ptr<TVConnection> { return std::make_unique<SCSIConnection>(); };
    return maker;
}

void RegisterScsiTransport() { RegisterTransportMaker(Kel::String(u"SCSI"), ScsiTransportMaker()); }
