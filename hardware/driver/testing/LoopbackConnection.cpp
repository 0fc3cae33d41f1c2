/*
 * Passes link commands to a UnitSimulator by direct call and keeps each outcome as the
 * connection's last error. A registered transport builds a fresh connection for each open or
 * enumeration, and all of them refer to the same unit, so the unit must outlive both the
 * registration and the connections.
 */
#include "hardware/driver/testing/LoopbackConnection.h"

#include <memory>
#include <utility>

LoopbackConnection::LoopbackConnection(UnitSimulator& unit, const Kel::String& transport,
                                       const Kel::String& address, std::vector<Kel::String> devices)
    : m_unit(unit), m_transport(transport), m_address(address), m_devices(std::move(devices))
{
    LinkCommand ready;
    ready.bytes[0] = LinkCommands::kTestUnitReady;
    ConnectionError error;
    if (!m_unit.Execute(ready, error))
        throw error;
}

void LoopbackConnection::SetSearchPattern(const Kel::String& pattern)
{
    TVConnection::SetSearchPattern(pattern);
    m_nextDevice = 0;
}

Kel::String LoopbackConnection::NextDevice()
{
    // Devices come in list order and the pattern is not consulted. Past the end the result is
    // empty, and the current device name stays that of the last one listed.
    if (m_nextDevice >= m_devices.size())
        return Kel::String();
    SetCurrentDeviceName(m_devices[m_nextDevice]);
    return m_devices[m_nextDevice++];
}

bool LoopbackConnection::Execute(LinkCommand& command)
{
    ConnectionError error;
    if (m_unit.Execute(command, error)) {
        // Success overwrites the error of an earlier failure, so LastErrorText speaks for the
        // latest command alone.
        SetLastError(ConnectionError());
        return true;
    }
    SetLastError(error);
    return false;
}

Kel::String LoopbackConnection::Name() const
{
    Kel::String name = m_transport;
    name += u':';
    name += m_address;
    return name;
}

void RegisterLoopbackTransport(const Kel::String& transport, UnitSimulator& unit, int32_t connectionKind,
                               std::vector<Kel::String> devices)
{
    TransportMaker maker;
    maker.connectionKind = connectionKind;
    maker.open = [&unit, transport](const Kel::String& address) -> std::unique_ptr<TVConnection> {
        return std::make_unique<LoopbackConnection>(unit, transport, address);
    };
    // Each enumerator gets its own copy of the list and starts at its first device. Its
    // constructor still asks the unit for readiness, so enumerating can throw too.
    maker.makeEnumerator = [&unit, transport, devices]() -> std::unique_ptr<TVConnection> {
        return std::make_unique<LoopbackConnection>(unit, transport, Kel::String(), devices);
    };
    RegisterTransportMaker(transport, std::move(maker));
}
