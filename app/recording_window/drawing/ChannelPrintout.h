#pragma once
// A printout of recording data channel by channel, as the recording window asks for one:
// the stretch, the channels with their ranges, heights and names, and the texts around them.
// The printouts themselves and the printer they run on belong to the printing code, which
// offers them through ChannelPrinting; the window only gathers what is to be printed.
#include <cstdint>
#include <memory>

#include "app/recording_window/drawing/Page.h"
#include "base/string/KelString.h"
#include "platform/ui/print/Printer.h"

namespace Kymar {

class KymarDisplayInfo;
class KymarMemData;

// What a channel printout is made of. The pointers are not owned: the recording and the
// document's display settings outlive the printout's run.
struct ChannelPrintoutContents {
    Kel::String title;       // the document's title
    Kel::String printStamp;  // the document's print stamp line
    double ticksPerPixel = 1;
    KymarMemData* recording = nullptr;
    const KymarDisplayInfo* display = nullptr;
    ChannelsDisplayInfo channels;
    uint32_t first = 0;
    uint32_t last = 0;
};

class KymarChannelPrintout : public ChannelsDisplayInfo, public TPrintout {
public:
    explicit KymarChannelPrintout(const ChannelPrintoutContents& contents)
        : ChannelsDisplayInfo(contents.channels), TPrintout(contents.title.c_str()), m_contents(contents)
    {
    }

    const ChannelPrintoutContents& Contents() const { return m_contents; }

private:
    ChannelPrintoutContents m_contents;
};

// The printing code's services to the recording window; the program installs them once.
class ChannelPrinting {
public:
    virtual ~ChannelPrinting() = default;
    // Null when nothing can be printed of the contents.
    virtual std::unique_ptr<KymarChannelPrintout> MakePrintout(const ChannelPrintoutContents& contents) = 0;
    // On the application's printer, after its print dialog when prompt is set; false when the
    // dialog was cancelled or the printing failed (which the printer reports itself).
    virtual bool Print(TPrintout& printout, bool prompt) = 0;
    // In the application's print preview.
    virtual void Preview(TPrintout& printout) = 0;
};

// The caller keeps the services alive; null removes them. Returns the previous ones.
ChannelPrinting* SetChannelPrinting(ChannelPrinting* printing);
ChannelPrinting* GetChannelPrinting();

} // namespace Kymar
