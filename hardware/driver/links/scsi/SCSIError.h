#pragma once
// SCSIError: a failure of the SCSI link, by kind and detail. Kinds 14 to 21 are the link's
// own; the rest read as any connection error.
#include "hardware/driver/links/ConnectionError.h"

class SCSIError : public ConnectionError {
public:
    static constexpr int32_t kWaitAbandoned = 3;
    static constexpr int32_t kBadSubCommand = 4;
    static constexpr int32_t kTimedOut = 5;
    static constexpr int32_t kRequestStatus = 6;
    static constexpr int32_t kUnsupportedCommand = 7;
    // The addressed device is no longer there: fatal, the connection closes.
    static constexpr int32_t kBadStatus = 8;
    static constexpr int32_t kTransferTooBig = 11;
    static constexpr int32_t kAdapterNotFound = 14;
    static constexpr int32_t kNoSupportInfo = 15;
    static constexpr int32_t kNoSendCommand = 16;
    static constexpr int32_t kWaitFailed = 17;
    static constexpr int32_t kHostAdapterStatus = 18;
    static constexpr int32_t kTargetStatus = 19;
    static constexpr int32_t kCheckCondition = 20;
    static constexpr int32_t kConditionError = 21;

    SCSIError() = default;
    explicit SCSIError(int32_t kind, int32_t detail = 0) : ConnectionError(kind, detail) {}

    Kel::String Text() const override;
    std::unique_ptr<ConnectionError> Clone() const override { return std::make_unique<SCSIError>(*this); }
};
