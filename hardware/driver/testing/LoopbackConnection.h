#pragma once
// LoopbackConnection: a connection to a UnitSimulator in the same process, and the
// transport maker that opens it under a transport name of the caller's choice.
#include <cstdint>
#include <vector>

#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/testing/UnitSimulator.h"

class LoopbackConnection : public TVConnection {
public:
    // Opening asks the unit whether it is ready; a unit that fails raises the failure as a
    // ConnectionError. The devices are what NextDevice lists.
    LoopbackConnection(UnitSimulator& unit, const Kel::String& transport, const Kel::String& address,
                       std::vector<Kel::String> devices = {});

    Kel::String TransportName() const override { return m_transport; }
    void SetSearchPattern(const Kel::String& pattern) override;
    Kel::String NextDevice() override;
    bool Execute(LinkCommand& command) override;
    void Reconnect() override { ++m_reconnects; }
    Kel::String LastErrorText() const override { return LastError().Text(); }
    Kel::String Name() const override;
    Kel::String SerialNumber() const override { return m_address; }
    Kel::String ProductName() const override { return Kel::String(u"Loopback unit"); }
    Kel::String Description() const override { return Name(); }
    Kel::String HostText() const override { return Kel::String(); }
    Kel::String DriverText() const override { return Kel::String(); }

    int Reconnects() const { return m_reconnects; }
    UnitSimulator& Unit() { return m_unit; }

private:
    UnitSimulator& m_unit;
    Kel::String m_transport;
    Kel::String m_address;
    std::vector<Kel::String> m_devices;
    size_t m_nextDevice = 0;
    int m_reconnects = 0;
};

// Registers a transport whose connections are loopbacks to the unit, with the connection
// kind given, its enumerator listing the devices. Unregister it with UnregisterTransportMaker.
void RegisterLoopbackTransport(const Kel::String& transport, UnitSimulator& unit, int32_t connectionKind,
                               std::vector<Kel::String> devices = {});
