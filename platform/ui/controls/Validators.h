#pragma once
// Validators of what an edit holds: a filter of allowed characters, a range of integers,
// and the regular expressions the masks of the program are written in.
#include <memory>
#include <string>
#include <bitset>

#include "platform/ui/Win.h"

class TWindow;

// A set of characters written as in a validator's mask: "0-9A-Fa-f+-".
class TCharSet {
public:
    TCharSet() = default;
    explicit TCharSet(const std::u16string& mask);
    bool Has(char16_t c) const;
    void Add(char16_t c);
    void Add(const TCharSet& other);

private:
    std::bitset<0x10000> m_chars;
};

class TValidator {
public:
    // Options.
    static constexpr UINT voFill = 0x0001;
    static constexpr UINT voTransfer = 0x0002;  // Transfer moves the value, not the text
    static constexpr UINT voOnAppend = 0x0004;
    static constexpr UINT voReserved = 0x00F8;

    TValidator() = default;
    virtual ~TValidator() = default;

    // Whether a complete entry is valid.
    virtual bool IsValid(const char16_t* text);
    // Whether the text as typed so far may stand (a keystroke that makes it false is refused).
    virtual bool IsValidInput(char16_t* text, bool suppressFill);
    // Tells the user why the entry is refused (a message box owned by `owner`).
    virtual void Error(TWindow* owner);
    // The text that Error shows.
    virtual std::u16string ErrorText() const;
    // The value's transfer: the number of bytes moved; 0 when the validator moves none.
    virtual UINT Transfer(char16_t* text, void* buffer, int direction);
    // Validates and, when invalid, reports the error; true when valid.
    bool Valid(const char16_t* text, TWindow* owner);

    bool HasOption(UINT option) const { return (m_options & option) != 0; }
    void SetOption(UINT option) { m_options |= option; }
    void UnsetOption(UINT option) { m_options &= ~option; }

protected:
    UINT m_options = 0;
};

class TFilterValidator : public TValidator {
public:
    explicit TFilterValidator(const TCharSet& validChars);
    explicit TFilterValidator(const char16_t* validChars) : TFilterValidator(TCharSet(validChars)) {}

    bool IsValid(const char16_t* text) override;
    bool IsValidInput(char16_t* text, bool suppressFill) override;
    std::u16string ErrorText() const override;

protected:
    TCharSet m_validChars;
};

// Whole numbers from min to max, both included.
class TRangeValidator : public TFilterValidator {
public:
    TRangeValidator(long minValue, long maxValue);

    bool IsValid(const char16_t* text) override;
    std::u16string ErrorText() const override;
    // With voTransfer: the value as a long.
    UINT Transfer(char16_t* text, void* buffer, int direction) override;

    long GetMin() const { return m_min; }
    long GetMax() const { return m_max; }
    void SetMin(long value) { m_min = value; }
    void SetMax(long value) { m_max = value; }

private:
    long m_min;
    long m_max;
};

// Regular expressions of the masks: anchors ^ and $, '.', character classes [a-z] and
// [^...], and the repeats '*', '+' and '?' after one character or class; a backslash makes
// the next character plain. Other characters match themselves.
class TRegexp {
public:
    enum StatVal { OK = 0, ILLEGAL, TOOLONG };
    explicit TRegexp(const char16_t* pattern);
    ~TRegexp();
    TRegexp(const TRegexp&) = delete;
    TRegexp& operator=(const TRegexp&) = delete;

    StatVal Status() const { return m_status; }
    // The first match at or after `start`: its position (npos for none) and its length.
    size_t find(const std::u16string& text, size_t* length, size_t start = 0) const;
    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    StatVal m_status = OK;
};
