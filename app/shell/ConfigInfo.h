#pragma once
// ConfigInfo: the base of the host's configuration-report sections. A section names
// itself, writes its text to a wide stream and tells its position; the interface
// operations are made of these.
#include "base/string/KelString.h"
#include "base/text/WideStream.h"
#include "framework/appinterfaces/ConfigInfo.h"
#include "platform/com/ComObject.h"

class ConfigInfo : public ComObject<IQuonConfigInfo> {
public:
    HRESULT GetName(IAutoKelString** name) override;
    // The text written into a growing string; a failure of the writer is its result code.
    HRESULT GetText(IAutoKelString** text, LONG full) override;
    HRESULT GetTab(LONG* position) override;

    virtual Kel::String NameText() = 0;
    virtual void WriteText(Kel::WOStream& stream, LONG full) = 0;
    virtual LONG Position() = 0;

    // An empty line, the name, an empty line and the text (copied form) to the boot log.
    void LogToBootLog();

protected:
    ConfigInfo() = default;
    ~ConfigInfo() override = default;
};

// Lines of the report end so.
inline constexpr char16_t kReportLineEnd[] = u"\r\n";
