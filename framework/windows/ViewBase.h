#pragma once
// The base window of the documents' views: the size grip in the bottom-right corner, the
// texts and enabling of the standard copy and print commands, and the printer set-up.
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/appinterfaces/Application.h"
#include "framework/client/handlers/EventHandlers.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "platform/ui/Window.h"

namespace Quon {
inline constexpr TQuonId kCommandCopy = 0x80170004;
inline constexpr TQuonId kCommandPrint = 0x80170000;
inline constexpr TQuonId kCommandThirdStandard = 0x80170001;
inline constexpr TQuonId kMsgPrinterSetup = 0x8001000D;
// The primary language of Spanish (low byte of a language id).
inline constexpr LANGID kLangSpanish = 0x0A;
} // namespace Quon

// With a Spanish application, "&Print..." becomes "&Imprimir..."; any other text stays.
Kel::String LocalisePrintMenuText(const Kel::String& text, IQuonApplication* application);

class ViewBase : virtual public TWindow, public QuonCppEventHandler {
    QUON_DECLARE_EVENT_TABLE()
public:
    // The framework document answers IDocument; its owner is the application object.
    ViewBase(TWindow* parent, IViewClass* viewClass, IUnknown* furtherObject, IUnknown* frameworkDocument,
             const char16_t* title, TModule* module);
    ~ViewBase() override;

    using TWindow::SendMessage;
    using QuonMessageSender::SendMessage;

    virtual Kel::String GetCopyMenuText() = 0;
    virtual Kel::String GetPrintMenuText() = 0;
    // Whether the application's printer object has a usable printer.
    virtual bool HasPrinter();
    virtual bool CanCopy() { return true; }
    virtual bool CanUseThirdCommand() { return false; }

    // The side of the size grip's square.
    static int SizeGripSize();
    // The size grip, unless the view's frame is maximised; derived views call it from
    // their own painting.
    void Paint(TDC& dc, bool erase, TRect& rect) override;

    IDocument* Document() const { return m_document; }
    // Asked of the framework document each time; none when it has no application.
    Kel::COMPtr<IQuonApplication> Application() const;
    const Kel::String& ViewName() const { return m_viewName; }
    IUnknown* FurtherObject() const { return m_furtherObject; }
    bool HasSizeGrip() const { return m_sizeGrip; }
    void SetSizeGrip(bool on) { m_sizeGrip = on; }
    Kel::String LocalisePrintMenuText(const Kel::String& text) const;
    // Whether the grip shows now: the flag is set and the view's frame is not maximised.
    bool ShowsSizeGrip() const;

    // The enablers of the standard commands, which derived views call from their own.
    void CeCopy(IQuonCommandEnabler* enabler);
    void CePrint(IQuonCommandEnabler* enabler);
    void CeThirdStandard(IQuonCommandEnabler* enabler);
    long OnPrinterSetup(IMessage* message);

protected:
    UINT EvNCHitTest(const TPoint& screenPoint);

    DECLARE_RESPONSE_TABLE(ViewBase);

private:
    bool FrameMaximised() const;
    TRect SizeGripRect() const;

    IUnknown* m_frameworkDocument = nullptr; // not counted: it outlives its views
    IViewClass* m_viewClass = nullptr;       // not counted
    Kel::COMPtr<IUnknown> m_furtherObject;
    Kel::COMPtr<IDocument> m_document;
    bool m_sizeGrip = true;
    Kel::String m_viewName;
};
