/*
 * Turns names into open connections and walks the transports for the names of the units present.
 * Both ways go through one locked table of makers, filled by registration. The walk is a small
 * state machine: each NextDeviceName call resumes where the last one stopped, tries SCSI first and
 * then USB, and filters devices by the match keys in the scan options. It runs once per factory,
 * so the pattern has to be set before the first call.
 */
#include "hardware/driver/links/TVConnectionFactory.h"

#include <map>
#include <mutex>

#include "base/bootlog/BootLog.h"

namespace {

const Kel::String kScsi(u"SCSI");
const Kel::String kUsb(u"USB");
const Kel::String kPci(u"PCI");
constexpr int kUsbKeyStart = 8;

struct MakerTable {
    std::mutex lock;
    std::map<std::u16string, TransportMaker> makers;
};

MakerTable& Makers()
{
    // Built on first use, so a registration made during static initialisation finds the table
    // ready.
    static MakerTable table;
    return table;
}

bool FindMaker(const Kel::String& transport, TransportMaker& maker)
{
    MakerTable& table = Makers();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.makers.find(transport.ToU16String());
    if (found == table.makers.end())
        return false;
    // Copied out so that the maker runs after the lock is released; a maker that registers another
    // would otherwise deadlock on this mutex.
    maker = found->second;
    return true;
}

// The transport part of a name or pattern: the text before its first colon (all of it
// without one).
Kel::String TransportPart(const Kel::String& name)
{
    const int colon = name.Find(u':');
    return colon < 0 ? name : name.Mid(0, colon);
}

// The text after the first colon: "SCSI:1.3" gives "1.3". Later colons stay in the address, and a
// name without a colon has an empty one.
Kel::String AddressPart(const Kel::String& name)
{
    const int colon = name.Find(u':');
    return colon < 0 ? Kel::String() : name.Mid(colon + 1, name.Length() - colon - 1);
}

void LogScanLine(const Kel::String& text) { BootLogLine(text.View()); }

// Adds the quotes and lower-cases the whole, which is the form the specific-unit list stores.
Kel::String Quoted(const Kel::String& text)
{
    Kel::String quoted(u"\"");
    quoted += text;
    quoted += u'"';
    return LowerCasedKey(quoted);
}

} // namespace

void RegisterTransportMaker(const Kel::String& transport, TransportMaker maker)
{
    MakerTable& table = Makers();
    std::lock_guard<std::mutex> guard(table.lock);
    table.makers[transport.ToU16String()] = std::move(maker);
}

void UnregisterTransportMaker(const Kel::String& transport)
{
    MakerTable& table = Makers();
    std::lock_guard<std::mutex> guard(table.lock);
    table.makers.erase(transport.ToU16String());
}

// Takes a copy of the options, so switches applied to the record later do not reach this factory.
TVConnectionFactory::TVConnectionFactory(const ScanOptions& options) : m_options(options) {}

TVConnectionFactory::~TVConnectionFactory() = default;

std::unique_ptr<TVConnection> TVConnectionFactory::Create(const Kel::String& name)
{
    TransportMaker maker;
    if (!FindMaker(TransportPart(name), maker) || !maker.open)
        return nullptr;
    // A unit that cannot be opened becomes a null result here. Transports' own errors derived from
    // ConnectionError are caught as well; other exceptions pass through.
    try {
        std::unique_ptr<TVConnection> connection = maker.open(AddressPart(name));
        if (connection)
            connection->SetConnectionKind(maker.connectionKind);
        return connection;
    } catch (const ConnectionError&) {
        return nullptr;
    }
}

// The walk's state is left alone, so a new pattern does not restart an enumeration that has begun
// or ended.
void TVConnectionFactory::SetPattern(const Kel::String& pattern)
{
    m_pattern = pattern;
    m_patternTransport = TransportPart(pattern);
}

bool TVConnectionFactory::ShouldScan(const Kel::String& transport, uint32_t skipBit) const
{
    const bool named = m_patternTransport == transport || m_patternTransport == Kel::String(u"*");
    return named && !m_options.Skips(skipBit);
}

// Keeps the part before the backslash: 1.3\KEL becomes "1.3" with its quotes.
Kel::String TVConnectionFactory::ScsiMatchKey(const Kel::String& device)
{
    const int backslash = device.Find(u'\\');
    return Quoted(backslash < 0 ? device : device.Mid(0, backslash));
}

Kel::String TVConnectionFactory::UsbMatchKey(const Kel::String& path)
{
    // The serial-number part of the device path: from the first "#" at or after its eighth
    // character to the next.
    if (path.Length() < kUsbKeyStart)
        return Kel::String();
    const int first = path.Find(u'#', kUsbKeyStart);
    if (first < 0)
        return Kel::String();
    const int next = path.Find(u'#', first + 1);
    const int end = next < 0 ? path.Length() : next;
    return Quoted(path.Mid(first + 1, end - first - 1));
}

// False sends the walk on to the next transport, so a missing maker or a failing one does not end
// the scan. On true the enumerator is set, which the "next" states rely on when they dereference
// it.
bool TVConnectionFactory::StartEnumerating(const Kel::String& transport, std::unique_ptr<TVConnection>& enumerator)
{
    if (!enumerator) {
        TransportMaker maker;
        if (!FindMaker(transport, maker) || !maker.makeEnumerator)
            return false;
        try {
            enumerator = maker.makeEnumerator();
        } catch (const ConnectionError&) {
            return false;
        }
        if (!enumerator)
            return false;
        enumerator->SetConnectionKind(maker.connectionKind);
    }
    enumerator->SetSearchPattern(AddressPart(m_pattern));
    return true;
}

Kel::String TVConnectionFactory::NextOn(const Kel::String& transport, TVConnection& enumerator,
                                        Kel::String (*matchKey)(const Kel::String&))
{
    // Passes over devices the list does not accept, logging each, until one matches or the
    // enumerator runs out.
    for (;;) {
        const Kel::String device = enumerator.NextDevice();
        if (device.IsEmpty())
            return Kel::String();
        if (m_options.Accepts(matchKey(device))) {
            Kel::String name = transport;
            name += u':';
            name += device;
            return name;
        }
        Kel::String line(u"  ");
        line += device;
        line += u" on ";
        line += transport;
        line += u" skipped, no match";
        LogScanLine(line);
    }
}

// Loops through the states until there is a name to return. A "next" state is kept after returning
// a name, so the following call asks the same enumerator again.
Kel::String TVConnectionFactory::NextDeviceName()
{
    // Returns before the state machine moves, so in analysis mode no enumerator is created.
    if (m_options.Skips(ScanOptions::kAnalysisMode))
        return Kel::String();
    for (;;) {
        switch (m_state) {
        case kStart:
            m_patternTransport = TransportPart(m_pattern);
            // Nothing is enumerated on PCI, whatever the test says.
            (void)ShouldScan(kPci, ScanOptions::kSkipPci);
            m_state = kScsiStart;
            break;
        case kScsiStart:
            if (!ShouldScan(kScsi, ScanOptions::kSkipScsi)) {
                LogScanLine(Kel::String(u"  Scan SCSI skipped"));
                m_state = kUsbStart;
                break;
            }
            m_state = StartEnumerating(kScsi, m_scsiEnumerator) ? kScsiNext : kUsbStart;
            break;
        case kScsiNext: {
            const Kel::String name = NextOn(kScsi, *m_scsiEnumerator, &ScsiMatchKey);
            if (!name.IsEmpty())
                return name;
            m_state = kUsbStart;
            break;
        }
        case kUsbStart:
            if (!ShouldScan(kUsb, ScanOptions::kSkipUsb)) {
                LogScanLine(Kel::String(u"  Scan USB skipped"));
                m_state = kDone;
                break;
            }
            m_state = StartEnumerating(kUsb, m_usbEnumerator) ? kUsbNext : kDone;
            break;
        case kUsbNext: {
            const Kel::String name = NextOn(kUsb, *m_usbEnumerator, &UsbMatchKey);
            if (!name.IsEmpty())
                return name;
            m_state = kDone;
            break;
        }
        // The end state is never left, so further calls keep returning an empty name.
        default:
            return Kel::String();
        }
    }
}
