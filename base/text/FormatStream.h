#pragma once
// Positional format texts ("%1" .. "%20") of the string tables: arguments are written in
// the order of their numbers, and the text is assembled into the target once the
// highest-numbered argument is in, so translations may order arguments freely.
#include <cstdint>
#include <type_traits>

#include "base/text/MemStreamBuf.h"
#include "base/text/StrStream.h"

namespace Kel {

class OFormatStream : public WOStream {
public:
    static constexpr int kMaxPlaceholders = 20;
    static constexpr int kArgumentBufferSize = 1024;

    OFormatStream(wstreambuf* target, const String& format);
    OFormatStream(WOStream& stream, const String& format);

    OFormatStream& operator<<(int value) { return Argument(value); }
    OFormatStream& operator<<(double value) { return Argument(value); }
    OFormatStream& operator<<(const String& value) { return Argument(value); }
    // Any other value is one argument too.
    template <typename T>
        requires(!std::is_invocable_v<T, std::ios_base&> && !std::is_invocable_v<T, WOStream&>)
    OFormatStream& operator<<(const T& value)
    {
        return Argument(value);
    }
    OFormatStream& operator<<(const char16_t* value) { return Argument(value); }
    // Manipulators change the argument stream without ending an argument.
    OFormatStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        m_arguments << manipulator;
        return *this;
    }
    OFormatStream& operator<<(WOStream& (*manipulator)(WOStream&))
    {
        m_arguments << manipulator;
        return *this;
    }
    OFormatStream& operator<<(decltype(std::setw(0)) m) { return Manipulate(m); }
    OFormatStream& operator<<(decltype(std::setprecision(0)) m) { return Manipulate(m); }
    OFormatStream& operator<<(decltype(std::setfill(u' ')) m)
    {
        m_arguments << m;
        return *this;
    }
    OFormatStream& operator<<(decltype(std::setiosflags(std::ios_base::fixed)) m) { return Manipulate(m); }
    OFormatStream& operator<<(decltype(std::resetiosflags(std::ios_base::fixed)) m) { return Manipulate(m); }

    // Ends the current argument; after the highest-numbered one the text is assembled.
    void NextArgument();
    // Prepares another pass with the same format.
    void Reset();

    // The stream the arguments are written to (its formatting applies to them).
    WOStream& ArgumentStream() { return m_arguments; }
    int HighestArgument() const { return m_highestArgument; }
    int PlaceholderCount() const { return m_placeholderCount; }

protected:
    // Reads the placeholders; a format without any is written to the target at once.
    void ParseFormat();

private:
    struct Placeholder {
        const char16_t* start = nullptr;
        const char16_t* end = nullptr;
        int number = 0;
        bool percentBefore = false;
    };
    struct ArgumentText {
        int32_t offset = 0;
        int32_t length = 0;
    };

    template <typename T>
    OFormatStream& Argument(const T& value)
    {
        m_arguments << value;
        NextArgument();
        return *this;
    }
    template <typename M>
    OFormatStream& Manipulate(M m)
    {
        m_arguments << m;
        return *this;
    }
    void Initialise();
    int32_t ArgumentPosition() const;
    void WriteLiteral(const char16_t* from, const char16_t* to, bool percentRule);
    void Assemble();

    String m_format;
    const char16_t* m_formatStart = nullptr;
    const char16_t* m_formatEnd = nullptr;
    char16_t m_argumentBuffer[kArgumentBufferSize] = {};
    basic_ostrstream<char16_t> m_arguments;
    int32_t m_argumentStart = 0;
    int m_argumentIndex = 0;
    int m_highestArgument = 0;
    int m_placeholderCount = 0;
    Placeholder m_placeholders[kMaxPlaceholders];
    int m_argumentMap[kMaxPlaceholders];
    // Where each argument's text lies in the argument buffer; a number named twice fills
    // both of its placeholders.
    ArgumentText m_argumentTexts[kMaxPlaceholders];
    bool m_percentAfterLast = false;
};

class OFormatStringStream : public OFormatStream {
public:
    explicit OFormatStringStream(const String& format);

    String str() { return m_buffer.str(); }
    // The text wrapped to lines of the given width.
    String WrappedStr(int width);

private:
    StringStreamBuf m_buffer;
};

} // namespace Kel
