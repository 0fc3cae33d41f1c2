#pragma once
// TVConnectionFactory: a connection from its name ("SCSI:1.3", "USB:<path>"), and the names
// of the units present, transport after transport, for the start-up scan. The transports
// register their makers; a transport without one has no units.
#include <cstdint>
#include <functional>
#include <memory>

#include "base/string/KelString.h"
#include "hardware/driver/links/ScanOptions.h"
#include "hardware/driver/links/TVConnection.h"

struct TransportMaker {
    // A connection opened on an address; a ConnectionError (or a transport's own) when the
    // unit cannot be opened.
    std::function<std::unique_ptr<TVConnection>(const Kel::String& address)> open;
    // A connection that lists the units present (NextDevice); null when the transport has
    // none to offer.
    std::function<std::unique_ptr<TVConnection>()> makeEnumerator;
    int32_t connectionKind = 0;
};

// Installs the maker of a transport, replacing an earlier one of the same name.
void RegisterTransportMaker(const Kel::String& transport, TransportMaker maker);
void UnregisterTransportMaker(const Kel::String& transport);

class TVConnectionFactory {
public:
    static constexpr const char16_t* kScanPattern = u"*:*.*\\*KEL*";

    explicit TVConnectionFactory(const ScanOptions& options);
    TVConnectionFactory(const TVConnectionFactory&) = delete;
    TVConnectionFactory& operator=(const TVConnectionFactory&) = delete;
    virtual ~TVConnectionFactory();

    // The connection of a name, or none: for a transport without a maker, and when opening
    // fails.
    static std::unique_ptr<TVConnection> Create(const Kel::String& name);

    void SetPattern(const Kel::String& pattern);
    bool ShouldScan(const Kel::String& transport, uint32_t skipBit) const;
    // The next unit's full name, or empty when the enumeration is over.
    Kel::String NextDeviceName();

    // The match keys of the specific-unit list: empty when the name has none.
    static Kel::String ScsiMatchKey(const Kel::String& device);
    static Kel::String UsbMatchKey(const Kel::String& path);

private:
    enum State { kStart = 0, kScsiStart = 2, kScsiNext = 3, kUsbStart = 4, kUsbNext = 5, kDone = 6 };

    // Makes the transport's enumerator if there is none yet and gives it the pattern's
    // address; false when the transport offers none.
    bool StartEnumerating(const Kel::String& transport, std::unique_ptr<TVConnection>& enumerator);
    Kel::String NextOn(const Kel::String& transport, TVConnection& enumerator,
                       Kel::String (*matchKey)(const Kel::String&));

    ScanOptions m_options;
    int m_state = kStart;
    Kel::String m_patternTransport;
    Kel::String m_pattern;
    std::unique_ptr<TVConnection> m_scsiEnumerator;
    std::unique_ptr<TVConnection> m_usbEnumerator;
};
