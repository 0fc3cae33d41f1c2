#pragma once
// SCSITarget: what a connection knows of the target it addresses and of that target's host
// adapter, and the target's inquiry data.
#include <array>
#include <cstdint>
#include <mutex>

#include "base/string/KelString.h"
#include "hardware/driver/links/scsi/SCSIError.h"

class SCSITarget {
public:
    static constexpr size_t kInquiryBufferSize = 517;
    static constexpr uint8_t kInquiryLength = 255;
    static constexpr uint16_t kNoAddress = 0xFFFF;
    static constexpr uint16_t kDefaultAlignmentMask = 3;
    static constexpr size_t kIdentityOffset = 8;
    static constexpr size_t kIdentityLength = 16;

    explicit SCSITarget(std::recursive_mutex& lock);

    // Inquires of the adapter and the target unless both are known; false with the
    // failure in result.
    bool InquireTarget(SCSIError& result);
    bool TargetPresent();
    bool AdapterInfoValid();
    // The vendor field and the first half of the product field of the inquiry data;
    // empty when no target answers.
    Kel::String IdentityText();

    uint16_t Address() const { return m_address; }
    uint8_t Adapter() const { return static_cast<uint8_t>(m_address >> 8); }
    uint8_t TargetId() const { return static_cast<uint8_t>(m_address); }
    void SetAddress(uint8_t adapter, uint8_t target) { m_address = static_cast<uint16_t>((adapter << 8) | target); }
    void SetNoAddress() { m_address = kNoAddress; }
    bool HasAddress() const { return m_address != kNoAddress; }

    void SetAdapterInfoValid(bool valid) { m_adapterInfoValid = valid; }
    void SetInquired(bool inquired) { m_inquired = inquired; }
    bool Inquired() const { return m_inquired; }
    uint16_t AlignmentMask() const { return m_alignmentMask; }
    uint8_t TargetCount() const { return m_targetCount; }
    uint8_t AdapterFlags() const { return m_adapterFlags; }
    uint8_t AdapterScsiId() const { return m_adapterScsiId; }
    uint32_t MaxTransferLength() const { return m_maxTransfer; }
    const char* ManagerId() const { return m_managerId.data(); }
    const char* AdapterIdentifier() const { return m_identifier.data(); }
    uint8_t* InquiryData() const { return m_inquiry; }
    std::recursive_mutex& Lock() { return m_lock; }

    // The adapter's answer to its inquiry; marks the adapter information valid.
    void TakeAdapterInfo(uint8_t scsiId, const uint8_t* managerId, const uint8_t* identifier, uint32_t maxTransfer,
                         uint8_t targetCount, uint8_t flags, uint16_t alignmentMask);

private:
    bool m_adapterInfoValid = false;
    bool m_inquired = false;
    uint8_t m_adapterScsiId = 0;
    std::array<uint8_t, kInquiryBufferSize> m_inquiryBuffer{};
    uint8_t* m_inquiry;
    uint8_t m_targetCount = 0;
    uint8_t m_adapterFlags = 0;
    std::array<char, 17> m_managerId{};
    std::array<char, 17> m_identifier{};
    uint32_t m_maxTransfer = 0;
    uint8_t m_inquiryLength = kInquiryLength;
    uint16_t m_alignmentMask = kDefaultAlignmentMask;
    uint16_t m_address = kNoAddress;
    std::recursive_mutex& m_lock;
};
