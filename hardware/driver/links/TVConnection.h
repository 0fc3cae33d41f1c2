#pragma once
// TVConnection: the way to one recording unit. It carries out command blocks and keeps the
// reason of its last failure; the transports (SCSI, USB, and the loopback of the tests)
// derive from it.
#include <cstdint>
#include <memory>

#include "base/string/KelString.h"
#include "hardware/driver/links/ConnectionError.h"
#include "hardware/driver/links/LinkCommand.h"

class TVConnection {
public:
    // Kinds of connection, as the hardware descriptor records them.
    static constexpr int32_t kScsiKind = 3;
    static constexpr int32_t kUsbKind = 5;

    // Something the connection keeps alive and deletes with itself.
    class OwnedObject {
    public:
        virtual ~OwnedObject() = default;
    };

    TVConnection();
    TVConnection(const TVConnection&) = delete;
    TVConnection& operator=(const TVConnection&) = delete;
    virtual ~TVConnection();

    virtual Kel::String TransportName() const;
    // Stores the pattern and forgets the current device.
    virtual void SetSearchPattern(const Kel::String& pattern);
    // The next device matching the pattern, without the transport prefix; empty at the end.
    virtual Kel::String NextDevice() = 0;
    // True when the command was carried out; otherwise the last error says why.
    virtual bool Execute(LinkCommand& command) = 0;
    // Waits for a restarted unit and opens the connection again.
    virtual void Reconnect() = 0;
    virtual Kel::String LastErrorText() const = 0;
    virtual Kel::String Name() const = 0;
    virtual Kel::String SerialNumber() const = 0;
    virtual Kel::String ProductName() const = 0;
    virtual Kel::String Description() const = 0;
    virtual Kel::String HostText() const = 0;
    virtual Kel::String DriverText() const = 0;

    bool Connected() const { return m_connected; }
    void SetConnected(bool connected) { m_connected = connected; }
    // The whole last error, a transport's own kinds and texts included.
    const ConnectionError& LastError() const { return *m_lastError; }
    void SetLastError(const ConnectionError& error) { m_lastError = error.Clone(); }
    int32_t ConnectionKind() const { return m_connectionKind; }
    void SetConnectionKind(int32_t kind) { m_connectionKind = kind; }
    const Kel::String& SearchPattern() const { return m_searchPattern; }
    const Kel::String& CurrentDeviceName() const { return m_currentDeviceName; }
    void SetCurrentDeviceName(const Kel::String& name) { m_currentDeviceName = name; }
    void SetOwnedObject(std::unique_ptr<OwnedObject> object) { m_ownedObject = std::move(object); }

private:
    Kel::String m_searchPattern;
    Kel::String m_currentDeviceName;
    std::unique_ptr<ConnectionError> m_lastError;
    bool m_connected = true;
    std::unique_ptr<OwnedObject> m_ownedObject;
    int32_t m_connectionKind = 0;
};
