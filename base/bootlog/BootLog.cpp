#include "base/bootlog/BootLog.h"

#include <chrono>
#include <iomanip>
#include <memory>

#include "framework/interfaces/QuonLib.h"
#include "platform/comrt/ClassObjects.h"

namespace {

const auto gStart = std::chrono::steady_clock::now();

// A fixed buffer of one line; characters beyond its capacity are dropped and set badbit.
class LineBuffer final : public Kel::wstreambuf {
public:
    LineBuffer() { Rewind(); }
    void Rewind()
    {
        setp(m_text, m_text + kBootLogLineCapacity);
        m_text[0] = 0;
    }
    const char16_t* Text()
    {
        *pptr() = 0;
        return m_text;
    }

private:
    char16_t m_text[kBootLogLineCapacity + 1];
};

struct LineStream {
    LineBuffer buffer;
    Kel::WOStream stream{&buffer};
    LineStream() { stream.ImbueClassic(); }
};

LineStream& ThreadLine()
{
    thread_local std::unique_ptr<LineStream> line = std::make_unique<LineStream>();
    return *line;
}

} // namespace

Kel::WOStream& BootLogStream()
{
    LineStream& line = ThreadLine();
    line.stream.clear();
    line.buffer.Rewind();
    return line.stream;
}

const char16_t* BootLogText() { return ThreadLine().buffer.Text(); }

uint32_t BootLogTicks()
{
    auto elapsed = std::chrono::steady_clock::now() - gStart;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void BootLogWrite(const char16_t* text)
{
    // Asked for each line rather than kept: the shell revokes and releases the object at
    // exit, and a kept pointer would then dangle. Only a registered object answers, so a
    // line never loads anything.
    IQuonBootLog* log = nullptr;
    if (FAILED(CoGetClassObject(Quon::CLSID_QuonBootLog, CLSCTX_LOCAL_SERVER, nullptr, IQuonBootLog::iid,
                                reinterpret_cast<void**>(&log))) ||
        !log)
        return;
    Kel::String line(text ? text : u"");
    log->LogString(line.Interface());
    log->Release();
}

void BootLogLine(std::u16string_view text)
{
    BootLogStream() << std::setw(7) << BootLogTicks() * 0.001 << u": " << text << Kel::ends;
    BootLogWrite(BootLogText());
}

void BootLogConfigNode(const Kel::String& name, const Kel::String& text)
{
    BootLogLine(u"");
    BootLogLine(name.View());
    BootLogLine(u"");
    BootLogLine(text.View());
}
