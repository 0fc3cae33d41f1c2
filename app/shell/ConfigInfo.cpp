/*
 * Builds the interface operations and the boot log entry of a report section from its three
 * virtual answers. Text is written to a local stream first and handed out only once the writer has
 * finished.
 */
#include "app/shell/ConfigInfo.h"
#include "base/string/KelString.h"

#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/text/MemStreamBuf.h"

HRESULT ConfigInfo::GetName(IAutoKelString** name)
{
    return Kel::GuardedCall([&] { return Kel::HandOutText(NameText(), name); });
}

HRESULT ConfigInfo::GetText(IAutoKelString** text, LONG full)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return Kel::GuardedCall([&] {
        Kel::OStringStream stream;
        WriteText(stream, full);
        return Kel::HandOutText(stream.str(), text);
    });
}

HRESULT ConfigInfo::GetTab(LONG* position)
{
    if (!position)
        return E_POINTER;
    *position = Position();
    return S_OK;
}

void ConfigInfo::LogToBootLog()
{
    // Assigned after the writer is done, so it stays empty when writing fails; the section's name
    // is logged all the same.
    Kel::String text;
    Kel::GuardedCall([&] {
        Kel::OStringStream stream;
        WriteText(stream, 1);
        text = stream.str();
        return S_OK;
    });
    BootLogConfigNode(NameText(), text);
}
