/*
 * Gives document views their common window behaviour. The event table routes three commands to the
 * Ce methods, which take texts and enabling from virtual methods of the derived view, and the
 * printer message to OnPrinterSetup. Language and printer are reached through Application(), which
 * walks from the document to its owner at each call, so a missing document or owner ends in
 * unchanged text and no printer. Painting and hit testing work from one rectangle, SizeGripRect.
 */
#include "framework/windows/ViewBase.h"

#include <algorithm>

#include "framework/appinterfaces/Printer.h"
#include "platform/com/Bstr.h"
#include "platform/ui/gdi/Frames.h"

namespace {

// The table entries below take the address of a function that yields the id, so each id has its
// own.
TQuonId CopyId() { return Quon::kCommandCopy; }
TQuonId PrintId() { return Quon::kCommandPrint; }
TQuonId ThirdStandardId() { return Quon::kCommandThirdStandard; }
TQuonId PrinterSetupId() { return Quon::kMsgPrinterSetup; }

constexpr char16_t kPrintPrefix[] = u"&Print";
constexpr char16_t kSpanishPrint[] = u"&Imprimir";

// Resets the pointer after a failed GetPrinter, so callers test for null alone.
Kel::COMPtr<IQuonPrinter> PrinterOf(IQuonApplication* application)
{
    Kel::COMPtr<IQuonPrinter> printer;
    if (application && FAILED(application->GetPrinter(printer.ClearForOutput())))
        printer.Reset();
    return printer;
}

} // namespace

Kel::String LocalisePrintMenuText(const Kel::String& text, IQuonApplication* application)
{
    LANGID language = 0;
    // The mask drops the sublanguage: 0x040A and 0x080A both give 0x0A, while 0x0409 gives 0x09
    // and leaves the text alone.
    if (!application || FAILED(application->GetLanguageId(&language)) || (language & 0xFF) != Quon::kLangSpanish)
        return text;
    const std::u16string_view prefix(kPrintPrefix);
    // A text shorter than the prefix gives a shorter substr and fails the comparison, so it needs
    // no length check.
    if (text.View().substr(0, prefix.size()) != prefix)
        return text;
    std::u16string localised(kSpanishPrint);
    localised += text.View().substr(prefix.size());
    return Kel::String(std::u16string_view(localised));
}

QUON_BEGIN_EVENT_TABLE(ViewBase, QuonCppEventHandler)
Quon::EnablerEntry<&ViewBase::CeCopy>(&CopyId),
Quon::EnablerEntry<&ViewBase::CePrint>(&PrintId),
Quon::EnablerEntry<&ViewBase::CeThirdStandard>(&ThirdStandardId),
Quon::MessageEntry<&ViewBase::OnPrinterSetup>(&PrinterSetupId),
QUON_END_EVENT_TABLE(ViewBase, QuonCppEventHandler)

DEFINE_RESPONSE_TABLE1(ViewBase, TWindow)
    EV_WM_NCHITTEST,
END_RESPONSE_TABLE;

ViewBase::ViewBase(TWindow* parent, IViewClass* viewClass, IUnknown* furtherObject, IUnknown* frameworkDocument,
                   const char16_t* title, TModule* module)
    : TWindow(parent, title, module), m_frameworkDocument(frameworkDocument), m_viewClass(viewClass),
      m_furtherObject(furtherObject)
{
    // TWindow is a virtual base and this class is abstract, so the most derived class constructs
    // TWindow and the initialiser above is skipped; Init still hands over the parent, title and
    // module.
    Init(parent, title, module);
    if (m_frameworkDocument)
        m_frameworkDocument->QueryInterface(IDocument::iid, m_document.ClearForOutputVoid());
    BSTR name = nullptr;
    if (m_viewClass && SUCCEEDED(m_viewClass->GetName(&name)) && name)
        m_viewName = Kel::String(name);
    // Runs on every path; SysFreeString accepts the null left by a missing view class.
    SysFreeString(name);
}

ViewBase::~ViewBase() = default;

Kel::COMPtr<IQuonApplication> ViewBase::Application() const
{
    Kel::COMPtr<IQuonApplication> application;
    Kel::COMPtr<IUnknown> owner;
    if (m_document && SUCCEEDED(m_document->GetOwner(owner.ClearForOutput())) && owner)
        owner->QueryInterface(IQuonApplication::iid, application.ClearForOutputVoid());
    return application;
}

Kel::String ViewBase::LocalisePrintMenuText(const Kel::String& text) const
{
    // Without the leading :: the member of the same name would hide the free function.
    return ::LocalisePrintMenuText(text, Application());
}

bool ViewBase::HasPrinter()
{
    Kel::COMPtr<IQuonPrinter> printer = PrinterOf(Application());
    VARIANT_BOOL has = VARIANT_FALSE;
    // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and not against 1.
    return printer && SUCCEEDED(printer->HasPrinter(&has)) && has != VARIANT_FALSE;
}

int ViewBase::SizeGripSize() { return std::max(GetSystemMetrics(SM_CYHSCROLL), GetSystemMetrics(SM_CXVSCROLL)); }

bool ViewBase::FrameMaximised() const
{
    // The frame that holds the view may be its parent or the window above that.
    HWND parent = ::GetParent(GetHandle());
    if (!parent)
        return false;
    if (::IsZoomed(parent))
        return true;
    HWND grandParent = ::GetParent(parent);
    return grandParent && ::IsZoomed(grandParent);
}

bool ViewBase::ShowsSizeGrip() const { return m_sizeGrip && !FrameMaximised(); }

TRect ViewBase::SizeGripRect() const
{
    RECT client;
    // Before the window exists, Attr gives the size. At 300 by 200 with a side of 17 the grip runs
    // from 283,183 to 300,200.
    if (!GetHandle() || !::GetClientRect(GetHandle(), &client)) {
        client.right = Attr.W;
        client.bottom = Attr.H;
    }
    const int side = SizeGripSize();
    return TRect(client.right - side, client.bottom - side, client.right, client.bottom);
}

void ViewBase::Paint(TDC& dc, bool, TRect&)
{
    if (!ShowsSizeGrip())
        return;
    DrawFrameControl(dc, SizeGripRect(), DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}

UINT ViewBase::EvNCHitTest(const TPoint& screenPoint)
{
    POINT point{screenPoint.x, screenPoint.y};
    // Converts a copy, because the grip is in client coordinates while the default processing
    // below needs the screen point.
    if (!FrameMaximised() && ::ScreenToClient(GetHandle(), &point)) {
        const TRect grip = SizeGripRect();
        if (point.x >= grip.left && point.x < grip.right && point.y >= grip.top && point.y < grip.bottom)
            return static_cast<UINT>(HTBOTTOMRIGHT);
    }
    // Keeps the low 16 bits, so a point left of the primary screen survives: -5 travels as 0xFFFB.
    return static_cast<UINT>(DefaultProcessing(WM_NCHITTEST, 0,
                                               MAKELPARAM(WORD(int16_t(screenPoint.x)), WORD(int16_t(screenPoint.y)))));
}

void ViewBase::CeCopy(IQuonCommandEnabler* enabler)
{
    if (!enabler)
        return;
    Kel::String text = GetCopyMenuText();
    enabler->SetText(text.Interface());
    enabler->Enable(CanCopy());
}

void ViewBase::CePrint(IQuonCommandEnabler* enabler)
{
    if (!enabler)
        return;
    Kel::String text = LocalisePrintMenuText(GetPrintMenuText());
    enabler->SetText(text.Interface());
    enabler->Enable(HasPrinter());
}

void ViewBase::CeThirdStandard(IQuonCommandEnabler* enabler)
{
    if (enabler)
        enabler->Enable(CanUseThirdCommand());
}

long ViewBase::OnPrinterSetup(IMessage*)
{
    constexpr long kPassOn = 1;
    if (Kel::COMPtr<IQuonPrinter> printer = PrinterOf(Application()))
        printer->Setup();
    // Returned with or without a printer, so that other handlers get the message too.
    return kPassOn;
}
