/*
 * Keeps what is known of one target and its adapter, and asks for it when needed. InquireTarget
 * sends the adapter inquiry and then the target's; the presence, adapter and identity questions
 * all go through it. Two flags say whether the answers still hold, so whoever changes the address
 * must clear them.
 */
#include "hardware/driver/links/scsi/SCSITarget.h"

#include <cstring>

#include "hardware/driver/links/LinkCommand.h"
#include "hardware/driver/links/scsi/SRB.h"

namespace {

constexpr int32_t kDriverNotLoaded = 10;
// A link that keeps answering "not loaded" is given up on after this many inquiries.
constexpr int kMostNotLoaded = 100;

// Whether an inquiry that ended with this kind still leaves inquiry data to judge.
bool JudgedByIdentity(int32_t kind) { return kind == SCSIError::kRequestStatus || kind == SCSIError::kCheckCondition; }

} // namespace

SCSITarget::SCSITarget(std::recursive_mutex& lock) : m_inquiry(m_inquiryBuffer.data()), m_lock(lock) {}

void SCSITarget::TakeAdapterInfo(uint8_t scsiId, const uint8_t* managerId, const uint8_t* identifier,
                                 uint32_t maxTransfer, uint8_t targetCount, uint8_t flags, uint16_t alignmentMask)
{
    m_adapterScsiId = scsiId;
    std::memcpy(m_managerId.data(), managerId, 16);
    m_managerId[16] = 0;
    std::memcpy(m_identifier.data(), identifier, 16);
    m_identifier[16] = 0;
    m_maxTransfer = maxTransfer;
    m_targetCount = targetCount;
    m_adapterFlags = flags;
    // The alignment is never finer than four bytes.
    m_alignmentMask = static_cast<uint16_t>(alignmentMask | kDefaultAlignmentMask);
    // A mask above the buffer's slack would leave no room for the inquiry; four bytes then.
    if (m_alignmentMask >= kInquiryBufferSize - kInquiryLength)
        m_alignmentMask = kDefaultAlignmentMask;
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_inquiryBuffer.data());
    // Moves the start up to an aligned address: with mask 3 a buffer at 0x1001 gives 0x1004, 3
    // bytes in. The shift is at most the mask, so the 255 inquiry bytes still fit.
    m_inquiry = m_inquiryBuffer.data() + (((start + m_alignmentMask) & ~uintptr_t(m_alignmentMask)) - start);
    m_adapterInfoValid = true;
    m_inquired = false;
}

bool SCSITarget::InquireTarget(SCSIError& result)
{
    if (m_adapterInfoValid && m_inquired)
        return true;
    try {
        m_inquiryBuffer.fill(0);
        m_adapterInfoValid = false;
        m_inquired = false;
        // The adapter comes first: its answer fixes where m_inquiry points and supplies the flags
        // that the request below reads when it is built.
        InquirySRB adapter(*this, Adapter());
        adapter.Run();
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        ExecuteSRB inquiry(*this);
        std::array<uint8_t, 16> command{};
        command[0] = LinkCommands::kInquiry;
        command[4] = m_inquiryLength;
        inquiry.SetCommandBytes(command.data());
        if (!inquiry.Do(LinkCommands::kInquiry, m_inquiryLength, m_inquiry)) {
            result = inquiry.Result();
            return false;
        }
        m_inquired = true;
        result = SCSIError();
        return true;
    } catch (const SCSIError& error) {
        result = error;
        return false;
    }
}

bool SCSITarget::TargetPresent()
{
    SCSIError result;
    // Only kind 10 is tried again; another failure ends the loop at once.
    for (int attempt = 0; attempt < kMostNotLoaded; ++attempt) {
        if (InquireTarget(result))
            return true;
        if (result.Kind() != kDriverNotLoaded)
            break;
    }
    // Kinds 6 and 20 still count as present. The buffer was zeroed before the inquiry, so without
    // data the identity is empty.
    return JudgedByIdentity(result.Kind()) && m_inquiry != nullptr;
}

bool SCSITarget::AdapterInfoValid()
{
    if (m_adapterInfoValid)
        return true;
    SCSIError result;
    for (int attempt = 0; attempt < kMostNotLoaded; ++attempt) {
        if (InquireTarget(result) || result.Kind() != kDriverNotLoaded)
            break;
    }
    return m_adapterInfoValid;
}

Kel::String SCSITarget::IdentityText()
{
    if (!TargetPresent())
        return Kel::String();
    // One zeroed byte more than is copied, so the text always ends.
    char text[kIdentityLength + 1] = {};
    std::memcpy(text, m_inquiry + kIdentityOffset, kIdentityLength);
    return Kel::String(text);
}
