#pragma once
// Stream buffers over growable memory: the base with its acquire/grow/release protocol,
// and the buffer that writes straight into a Kel::String's own characters.
#include <cstdint>

#include "base/text/WideStream.h"

namespace Kel {

class MemStreamBufBase : public wstreambuf {
public:
    static constexpr uint32_t kModeInput = 1;
    static constexpr uint32_t kModeOutput = 2;
    static constexpr uint32_t kModeReportOnly = 8; // positions are reported, never moved

    MemStreamBufBase() = default;
    ~MemStreamBufBase() override = default;

    // The memory to write into: its size in characters and how many are in use.
    virtual char16_t* AcquireBuffer(int32_t* size, int32_t* used) = 0;
    // Makes the memory hold n characters; returns its (possibly moved) start and size.
    virtual char16_t* GrowBuffer(int32_t n, int32_t* size) = 0;
    virtual void ReleaseBuffer() {}

    uint32_t Mode() const { return m_mode; }
    void SetMode(uint32_t mode) { m_mode = mode; }

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

    // Moves the put area to a new start, keeping the put and get offsets.
    void Rebase(char16_t* start, int32_t size);

    uint32_t m_mode = kModeInput | kModeOutput;

private:
    pos_type SeekOutput(off_type off, std::ios_base::seekdir way);
    pos_type SeekInput(off_type off, std::ios_base::seekdir way);
};

class StringStreamBuf : public MemStreamBufBase {
public:
    StringStreamBuf() = default;

    // Terminates the text and returns it (shared, no copy).
    String str();
    // Ends the text with a 0 (unless it ends with one) and fixes the string's length.
    void Terminate();
    // Empties the text keeping the capacity; writing starts again at 0.
    void Clear();
    void SetText(const char16_t* text);
    void SetString(const String& text);

    char16_t* AcquireBuffer(int32_t* size, int32_t* used) override;
    char16_t* GrowBuffer(int32_t n, int32_t* size) override;

protected:
    int_type overflow(int_type c) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    // After Terminate: the put area over the string again, after all that was written.
    void Reestablish(bool forWriting);
    void StartAtEnd();
    StringRep* Rep() const { return StringRep::FromText(m_string.c_str()); }

    String m_string;
    bool m_terminated = false;
};

// A wide output stream into a Kel::String.
class OStringStream : public WOStream {
public:
    OStringStream() : WOStream(&m_buffer) {}
    String str() { return m_buffer.str(); }
    StringStreamBuf& Buffer() { return m_buffer; }

private:
    StringStreamBuf m_buffer;
};

} // namespace Kel
