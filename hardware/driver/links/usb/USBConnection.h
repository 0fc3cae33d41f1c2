#pragma once
// USBConnection: a unit on USB. Device messages go to the bulk-out pipe as they are; the
// bulk-in pipe brings a stream of messages that the connection holds and hands out one by
// one. It also shows the restart window while it waits for a restarting unit.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "platform/device/usb/UsbBus.h"

class Rebooter;

class USBConnection : public TVConnection {
public:
    static constexpr uint32_t kReceiveBufferSize = 65536;
    static constexpr uint32_t kLargestRead = 32704;
    static constexpr uint32_t kReadGranule = 64;
    static constexpr uint16_t kNoApplicationId = 0xFFFF;
    static constexpr int32_t kMostReceiveFailures = 3;
    static constexpr uint32_t kReconnectLimit = 5000;
    static constexpr uint32_t kReconnectLimitWindows9x = 30000;
    static constexpr uint32_t kReconnectPause = 1000;

    // The enumerating connection of the factory.
    explicit USBConnection(usbdev::UsbBus& bus = usbdev::SystemUsbBus());
    // A connection opened on a device path (the name without "USB:").
    explicit USBConnection(const Kel::String& path, usbdev::UsbBus& bus = usbdev::SystemUsbBus());
    ~USBConnection() override;

    Kel::String TransportName() const override;
    Kel::String NextDevice() override;
    bool Execute(LinkCommand& command) override;
    void Reconnect() override;
    Kel::String LastErrorText() const override;
    Kel::String Name() const override { return m_name; }
    Kel::String SerialNumber() const override { return m_serialNumber; }
    Kel::String ProductName() const override { return m_productName; }
    Kel::String Description() const override;
    Kel::String HostText() const override { return Kel::String(); }
    Kel::String DriverText() const override { return m_driverText; }

    Kel::String DriverVersionText();
    Kel::String DriverNameText();
    void OpenDeviceList();
    bool EnumerateInterface(int32_t index);
    void Open(const Kel::String& path, bool reopen);
    void ReadApplicationId();
    Kel::String ReadStringDescriptor(uint16_t index);
    void ForgetApplicationId();
    void CloseHandles();
    // Before the unit restarts: the handles and the bus's device list go, as the unit comes
    // back as a new device.
    void CloseHandlesAndDeviceList();

    uint16_t ApplicationId() const { return m_applicationId; }
    uint16_t UsbVersion() const { return m_usbVersion; }
    int32_t ReceiveFailures() const { return m_receiveFailures; }
    uint32_t BytesHeld() const { return m_held; }
    bool HandlesOpen() const { return m_control || m_read || m_write; }

    // How much one read of the bulk-in pipe asks for with this many bytes held: the free
    // room in whole 64-byte packets, at most 32704.
    static uint32_t ReadChunkSize(uint32_t held);

    // Whether the "Disconnecting because" line has been written in this run; tests reset it.
    static void ForgetDisconnectLine();

private:
    bool Receive(LinkCommand& command);
    bool ReadChunk();
    // The held message's length field; raises for a length the unit cannot mean.
    uint16_t HeldLength() const;
    void Deliver(LinkCommand& command);
    void DeliverNothing(LinkCommand& command);
    bool IoError(const usbdev::UsbStatus& status, const char16_t* step);
    void LogSystemText(const char16_t* prefix, const usbdev::UsbStatus& status, bool named);
    const uint8_t* Held() const { return m_buffer.get() + m_start; }

    usbdev::UsbBus& m_bus;
    Kel::String m_driverText;
    Kel::String m_productName;
    Kel::String m_name;
    Kel::String m_serialNumber;
    std::unique_ptr<Rebooter> m_rebooter;
    std::unique_ptr<usbdev::UsbDevice> m_control;
    std::unique_ptr<usbdev::UsbPipe> m_write;
    std::unique_ptr<usbdev::UsbPipe> m_read;
    int32_t m_receiveFailures = 0;
    int32_t m_enumerationIndex = -1;
    int32_t m_lastReturnedIndex = -1;
    Kel::String m_enumeratedPath;
    Kel::String m_descriptorText;
    std::unique_ptr<uint8_t[]> m_buffer;
    // The held bytes begin at m_start: delivered messages are consumed by moving it on, and
    // the rest moves down only when a read needs the room.
    uint32_t m_start = 0;
    uint32_t m_held = 0;
    uint16_t m_applicationId = kNoApplicationId;
    uint16_t m_usbVersion = 0;
    // The last failure's system text, for LastErrorText.
    Kel::String m_systemText;
    mutable std::recursive_mutex m_lock;
};

// The USB transport's maker, for the factory (connection kind 5), over the bus given.
TransportMaker UsbTransportMaker(usbdev::UsbBus& bus = usbdev::SystemUsbBus());
void RegisterUsbTransport();
