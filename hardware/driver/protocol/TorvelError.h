#pragma once
// TorvelError: a failure while a unit starts, with the text the user is to see.
#include <cstdint>

#include "base/errors/Errors.h"

class TorvelError : public XKel {
public:
    // The result code comes from the thread's last system error.
    TorvelError(const Kel::String& text, int32_t value);
    TorvelError(const TorvelError& other) = default;
    ~TorvelError() override = default;

    // The error's own text for kinds -1 to 3, else the text of an invalid kind.
    virtual Kel::String KindText(int index) const;

    const Kel::String& Text() const { return m_text; }
    int32_t Value() const { return m_value; }
    int32_t Kind() const { return m_kind; }

private:
    Kel::String m_text;
    int32_t m_value;
    int32_t m_kind = -1;
};
