#pragma once
// ConnectionError: why a connection's last command failed, by kind and detail. The link
// transports derive their own with texts for their kinds from 14 on.
#include <cstdint>
#include <memory>

#include "base/string/KelString.h"

class ConnectionError {
public:
    // Kinds the exchange reacts to on its own.
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kIOError = 6;
    static constexpr int32_t kDriverNotLoaded = 10;
    static constexpr int32_t kUnitInUse = 13;
    static constexpr int32_t kDeviceGone = 14;
    static constexpr int32_t kNothingDelivered = 20;

    ConnectionError() = default;
    ConnectionError(int32_t kind, int32_t detail, const Kel::String& text = Kel::String(), bool flag = false)
        : m_text(text), m_flag(flag), m_kind(kind), m_detail(detail)
    {
    }
    virtual ~ConnectionError() = default;

    // The stored text, else the text of the kind: 0 to 13 have one each, any other kind is
    // an invalid code here.
    virtual Kel::String Text() const;
    // A copy of the whole error, derived kinds and texts included.
    virtual std::unique_ptr<ConnectionError> Clone() const { return std::make_unique<ConnectionError>(*this); }

    const Kel::String& StoredText() const { return m_text; }
    bool Flag() const { return m_flag; }
    int32_t Kind() const { return m_kind; }
    int32_t Detail() const { return m_detail; }

private:
    Kel::String m_text;
    bool m_flag = false;
    int32_t m_kind = kNoError;
    int32_t m_detail = 0;
};
