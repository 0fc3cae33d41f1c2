#pragma once
// SCSIConnection: a unit on a SCSI host adapter, addressed by adapter number and target id.
// Units are found by walking adapters and targets and reading each target's inquiry data;
// every command block goes out as one SCSI request through the access layer.
#include <cstdint>
#include <memory>
#include <mutex>

#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/links/scsi/SCSITarget.h"
#include "hardware/driver/links/scsi/SRB.h"

class SCSIConnection : public TVConnection {
public:
    static constexpr uint32_t kReconnectPause = 500;
    static constexpr uint32_t kReconnectLimit = 10000;
    static constexpr uint32_t kReconnectRetry = 100;
    static constexpr uint32_t kReconnectSettle = 2000;

    // The enumerating connection of the factory: every adapter and target.
    SCSIConnection();
    // A connection on "adapter.target", perhaps followed by "\" and more; nothing is asked
    // of the target yet.
    explicit SCSIConnection(const Kel::String& address);
    ~SCSIConnection() override;

    Kel::String TransportName() const override;
    void SetSearchPattern(const Kel::String& pattern) override;
    Kel::String NextDevice() override;
    bool Execute(LinkCommand& command) override;
    void Reconnect() override;
    Kel::String LastErrorText() const override;
    Kel::String Name() const override;
    Kel::String SerialNumber() const override { return Name(); }
    Kel::String ProductName() const override;
    Kel::String Description() const override;
    Kel::String HostText() const override;
    Kel::String DriverText() const override;

    SCSITarget& Target() { return m_target; }
    ExecuteSRB* Request() { return m_request.get(); }
    bool AdapterWildcard() const { return m_adapterWildcard; }
    bool TargetWildcard() const { return m_targetWildcard; }

    // The text of a kind and detail, as LastErrorText gives it.
    static Kel::String ErrorText(int32_t kind, int32_t detail);

private:
    void TakeAddress(const Kel::String& text);
    bool NextPresentTarget();
    void MoveOn();

    mutable Kel::String m_nameCache;
    Kel::String m_addressText;
    Kel::String m_unusedText1;
    Kel::String m_unusedText2;
    std::unique_ptr<ExecuteSRB> m_request;
    mutable std::recursive_mutex m_lock;
    SCSITarget m_target;
    bool m_adapterWildcard = false;
    bool m_targetWildcard = false;
};

// The SCSI transport's maker, for the factory (connection kind 3).
TransportMaker ScsiTransportMaker();
void RegisterScsiTransport();
