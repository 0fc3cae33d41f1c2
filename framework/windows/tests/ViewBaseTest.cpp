/*
 * Tests views, their MDI child windows, windows that answer with a context value, and the sample
 * text of the time display. The fakes stand in for the COM objects a view talks to: a view asks
 * its document for the owner, reaches the application through it, and from there finds the
 * language and the printer. The window tests create real frames and pump the message queue between
 * an action and its check, because painting and activation arrive as messages. Application and
 * locale settings are shared state, so tests set them before use.
 */
#include "framework/interfaces/testing/NullDocument.h"
#include "framework/windows/ViewBase.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/appinterfaces/Printer.h"
#include "framework/windows/ContextualWindow.h"
#include "framework/windows/PersistantWnd.h"
#include "framework/windows/TimeDisplay.h"
#include "framework/windows/tests/FakeApplication.h"
#include "framework/windows/tests/HandlerTestSupport.h"
#include "platform/locale/UserLocale.h"
#include "platform/ui/Application.h"
#include "platform/ui/frames/Mdi.h"

namespace {

// Handles the messages already queued, so that painting and activation caused by the lines before
// are done when a test checks them.
void PumpViewBase() { GetApplicationObject()->PumpWaitingMessages(); }

// The reference counts are constants because the fixture owns the object: Release never deletes,
// and QueryInterface can hand out the pointer without AddRef. A test steers HasPrinter through
// `has` and reads from `setups` how often Setup ran.
class FakePrinter final : public IQuonPrinter {
public:
    bool has = true;
    int setups = 0;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonPrinter::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Print(IQuonPrintout*, int) override { return E_NOTIMPL; }
    HRESULT Setup() override { return ++setups, S_OK; }
    HRESULT PrintPreview(IQuonPrintout*) override { return E_NOTIMPL; }
    HRESULT HasPrinter(VARIANT_BOOL* out) override { return *out = has ? VARIANT_TRUE : VARIANT_FALSE, S_OK; }
    HRESULT PageSetup() override { return S_OK; }
};

// The framework's document as a view sees it: its owner is the application.
class FakeDocument final : public doc_test::NullDocument {
public:
    IUnknown* owner = nullptr;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IDocument::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Follows the COM rule for output pointers: the owner gets a reference for the caller. Without
    // an owner the result is null and E_FAIL, which is how a test makes a document that leads to
    // no application.
    HRESULT GetOwner(IUnknown** out) override
    {
        *out = owner;
        if (owner)
            owner->AddRef();
        return owner ? S_OK : E_FAIL;
    }
};

// Records what a view says about one command. Starting `enabled` at -1 keeps "never asked" apart
// from "disabled", which is 0.
class FakeEnabler final : public IQuonCommandEnabler {
public:
    Kel::String text;
    int enabled = -1; // not asked
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IQuonCommandEnabler::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetText(IAutoKelString* value) override { return text = value, S_OK; }
    // A BOOL may hold any non-zero value for true, so it is reduced to 1 or 0 before tests compare
    // it with int(bool).
    HRESULT Enable(BOOL enable) override { return enabled = enable ? 1 : 0, S_OK; }
    HRESULT ModifyFlags(ULONG, ULONG) override { return S_OK; }
};

class BaseTestView final : public ViewBase {
public:
    // TWindow is a virtual base, so this most derived class has to construct it; the initialiser
    // ViewBase gives for it is not used here.
    explicit BaseTestView(IUnknown* document)
        : TWindow(static_cast<TWindow*>(nullptr)), ViewBase(nullptr, nullptr, nullptr, document, u"view", nullptr)
    {
    }
    Kel::String GetCopyMenuText() override { return u"&Copy Data"; }
    Kel::String GetPrintMenuText() override { return u"&Print...\tCtrl+P"; }
    bool CanCopy() override { return canCopy; }
    bool canCopy = true;
};

class Views : public testing::Test {
protected:
    // Links the fakes into the chain document, application, printer. Without the owner a view
    // would find neither the language nor the printer.
    void SetUp() override
    {
        windows_test::UseTestFramework();
        registered.application.printer = &printer;
        document.owner = &registered.application;
    }

    // Declared first, so it is destroyed last, after the document that points to its application.
    windows_test::RegisteredApplication registered;
    FakePrinter printer;
    FakeDocument document;
};

TEST_F(Views, ThePrintTextIsLocalisedOnlyForASpanishApplication)
{
    struct Case {
        LANGID language;
        const char16_t* text;
        const char16_t* expected;
    };
    // The low ten bits of a LANGID are the primary language: 0x0C0A and 0x040A both give 0x0A,
    // Spanish, while 0x0409 gives 0x09, English. Only the leading "&Print" is exchanged, so
    // "...\tCtrl+P" survives; a text without the ampersand or one letter short stays as it is.
    const Case cases[] = {
        {0x0C0A, u"&Print...\tCtrl+P", u"&Imprimir...\tCtrl+P"},
        {0x040A, u"&Print", u"&Imprimir"},
        {0x0409, u"&Print...", u"&Print..."},
        {0x0C0A, u"Print...", u"Print..."},
        {0x0C0A, u"&Prin", u"&Prin"},
    };
    for (const Case& c : cases) {
        registered.application.language = c.language;
        EXPECT_EQ(LocalisePrintMenuText(c.text, &registered.application), Kel::String(c.expected)) << c.language;
    }
    EXPECT_EQ(LocalisePrintMenuText(u"&Print", nullptr), Kel::String(u"&Print")) << "no application";
}

TEST_F(Views, TheStandardCommandsTakeTheirTextsAndStatesFromTheView)
{
    BaseTestView view(&document);
    registered.application.language = 0x0C0A;
    struct Case {
        bool canCopy;
        bool hasPrinter;
    };
    // Both states are run through the same view, which shows that it asks again for each command
    // and keeps no earlier answer.
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        view.canCopy = c.canCopy;
        printer.has = c.hasPrinter;
        // New enablers for each pass, so that texts and states of the previous pass cannot satisfy
        // the checks.
        FakeEnabler copy, print, third;
        view.EnableCommand(Quon::kCommandCopy, &copy);
        view.EnableCommand(Quon::kCommandPrint, &print);
        view.EnableCommand(Quon::kCommandThirdStandard, &third);
        EXPECT_EQ(copy.text, Kel::String(u"&Copy Data"));
        EXPECT_EQ(copy.enabled, int(c.canCopy));
        EXPECT_EQ(print.text, Kel::String(u"&Imprimir...\tCtrl+P"));
        EXPECT_EQ(print.enabled, int(c.hasPrinter));
        // 0 rather than -1: the view did answer for this command, by disabling it.
        EXPECT_EQ(third.enabled, 0);
        EXPECT_TRUE(third.text.IsEmpty()) << "its text is left";
    }

    // The view runs the printer's setup and still reports the message as not consumed, so the
    // count is what proves the handling.
    auto setup = windows_test::MakeAddressed(Quon::kMsgPrinterSetup, 0);
    EXPECT_EQ(view.DispatchToEventTable(setup), Quon::kMessageNotConsumed);
    EXPECT_EQ(printer.setups, 1);

    registered.application.printer = nullptr;
    EXPECT_FALSE(view.HasPrinter()) << "an application without a printer object";
    // Its owner stays null, so GetOwner fails and the view has no application to ask.
    FakeDocument orphan;
    BaseTestView lonely(&orphan);
    EXPECT_FALSE(lonely.HasPrinter()) << "a document without an application";
}

// The pixels of the grip's square that differ from the view's background.
int GripPixels(TWindow& view)
{
    // Takes the centre pixel as background, so the middle of the view must be plain. The loops
    // cover the bottom right square: with a side of 10 in a 200 by 100 image, x runs from 190 to
    // 199 and y from 90 to 99. Each comparison adds 1 or 0.
    WindowImage image;
    EXPECT_TRUE(GrabWindow(view.GetHandle(), image));
    const int side = ViewBase::SizeGripSize();
    const COLORREF background = image.At(image.width / 2, image.height / 2);
    int differing = 0;
    for (int y = image.height - side; y < image.height; ++y)
        for (int x = image.width - side; x < image.width; ++x)
            differing += image.At(x, y) != background;
    return differing;
}

TEST_F(Views, AMaximisedChildsViewHasNoSizeGrip)
{
    TMDIClient client;
    TMDIFrame frame(u"frame", client);
    frame.Attr.W = 640;
    frame.Attr.H = 480;
    // The frame must be visible for its views to be painted, since the test counts pixels.
    frame.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(frame.Create());
    BaseTestView view(&document);
    auto child = std::make_unique<MDIChildMessageHandler>(client, u"child", &view, false, nullptr, nullptr);
    child->Attr.W = 300;
    child->Attr.H = 200;
    ASSERT_TRUE(child->Create());
    PumpViewBase();

    RECT area;
    ASSERT_TRUE(GetWindowRect(view.GetHandle(), &area));
    // WM_NCHITTEST carries screen coordinates as two 16-bit words, hence GetWindowRect. The right
    // and bottom edges lie just outside the window, so subtracting 2 lands one pixel inside the
    // last column and row.
    const LPARAM corner = MAKELPARAM(WORD(area.right - 2), WORD(area.bottom - 2));
    const LPARAM middle = MAKELPARAM(WORD((area.left + area.right) / 2), WORD((area.top + area.bottom) / 2));
    EXPECT_TRUE(view.ShowsSizeGrip());
    EXPECT_GT(GripPixels(view), 0);
    EXPECT_EQ(view.SendMessage(WM_NCHITTEST, 0, corner), HTBOTTOMRIGHT);
    EXPECT_NE(view.SendMessage(WM_NCHITTEST, 0, middle), HTBOTTOMRIGHT);

    ::ShowWindow(child->GetHandle(), SW_MAXIMIZE);
    PumpViewBase();
    ASSERT_TRUE(child->IsZoomed());
    EXPECT_FALSE(view.ShowsSizeGrip());
    EXPECT_EQ(GripPixels(view), 0);
    // Maximising moved and resized the view, so the old corner no longer applies.
    ASSERT_TRUE(GetWindowRect(view.GetHandle(), &area));
    EXPECT_NE(view.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(WORD(area.right - 2), WORD(area.bottom - 2))),
              HTBOTTOMRIGHT);
    child.reset();
}

// A document's view in an MDI child.
class ViewWindow final : public TWindow, public ViewMessageHandler {
public:
    ViewWindow(DocumentMessageHandler* document, TQuonId type)
        : TWindow(static_cast<TWindow*>(nullptr)), ViewMessageHandler(document, type)
    {
    }
    void Activate() override { MakeActive(); }
};

TEST_F(Views, AnMDIChildAnswersForItsViewAndActivatesIt)
{
    constexpr TQuonId kType = 0x90040001;
    windows_test::RecordingRoot root;
    DocumentMessageHandler owner(root.HandlerFace());
    TMDIClient client;
    TMDIFrame frame(u"frame", client);
    frame.Attr.Style |= WS_VISIBLE;
    ASSERT_TRUE(frame.Create());
    // Held by pointer, like its child below, so that the test can destroy each of them while the
    // other windows live on.
    auto first = std::make_unique<ViewWindow>(&owner, kType);
    ViewWindow second(&owner, kType);
    auto child1 = std::make_unique<MDIChildMessageHandler>(client, u"one", first.get(), false, nullptr,
                                                           owner.HandlerFace());
    MDIChildMessageHandler child2(client, u"two", &second, false, nullptr, owner.HandlerFace());
    // The link between view and child exists from construction, before any window is created.
    EXPECT_EQ(first->MDIChild(), child1.get());
    ASSERT_TRUE(child1->Create());
    ASSERT_TRUE(child2.Create());
    PumpViewBase();

    // Both views have the same document and type, so only the last value, 2, tells them apart; the
    // child of the view made second takes the message.
    auto forSecond = windows_test::MakeAddressed(1, Quon::kMsgFlagViewSpecific, kType, 2);
    EXPECT_FALSE(child1->AcceptsMessage(forSecond));
    EXPECT_TRUE(child2.AcceptsMessage(forSecond));

    client.ActivateChild(child1.get());
    PumpViewBase();
    EXPECT_EQ(ViewMessageHandler::ActiveView(), first.get());
    client.ActivateChild(&child2);
    PumpViewBase();
    EXPECT_EQ(ViewMessageHandler::ActiveView(), &second);

    // The view goes before its child. The child must drop its pointer, or the next two calls would
    // reach a destroyed view.
    first.reset();
    EXPECT_FALSE(child1->View());
    EXPECT_FALSE(child1->AcceptsMessage(windows_test::MakeAddressed(1, 0))) << "a child without a view takes nothing";
    child1.reset();
    // Destroying the first child leaves the other view's link alone.
    EXPECT_EQ(second.MDIChild(), &child2);
}

class ContextWindow final : public ContextualWindow {
public:
    explicit ContextWindow(DWORD context) : TWindow(static_cast<TWindow*>(nullptr)), ContextualWindow(context) {}
};

// An answer of 0 means no context, which is what a plain window gives for a message it does not
// know. RegisterWindowMessage returns the same number for the same string throughout the session,
// so the last check ties the helper to that name.
TEST(WindowContext, AContextualWindowAnswersWithItsContextAndOthersWithNothing)
{
    ContextWindow contextual(0x12345678);
    TWindow plain(static_cast<TWindow*>(nullptr));
    ASSERT_TRUE(contextual.Create());
    ASSERT_TRUE(plain.Create());
    EXPECT_EQ(contextual.SendMessage(QuonGetWindowContextMessage()), 0x12345678);
    EXPECT_EQ(plain.SendMessage(QuonGetWindowContextMessage()), 0);
    EXPECT_EQ(QuonGetWindowContextMessage(), RegisterWindowMessage(u"quongetwindowcontext"));
}

TEST(TimeDisplay, TheSampleTextIsTheWidestTextOfTheFormat)
{
    struct Case {
        int32_t format;
        bool clock24;
        const char16_t* expected;
    };
    // Format 3 follows the clock setting: the 12-hour clock needs "10:00:00.0000 a.m.", the
    // 24-hour clock "00:00:00.00". 0x40000003 gives the short text even with the 12-hour clock.
    const Case cases[] = {
        {-1, true, u"-99999.000"},
        {0x101, true, u"-00:00:00.0000"},
        {3, true, u"00:00:00.00"},
        {3, false, u"10:00:00.0000 a.m."},
        {0x40000003, false, u"00:00:00.00"},
        {0, false, u"00:00:00.00"},
        {2, false, u"00:00:00.00"},
    };
    for (const Case& c : cases) {
        locale::UserLocale settings = locale::ClassicLocale();
        settings.clock24 = c.clock24;
        locale::SetUserLocaleOverride(settings);
        EXPECT_EQ(TimeDisplaySampleText(c.format), Kel::String(c.expected)) << c.format;
    }
    // The override outlasts the loop and would reach later tests. EXPECT_EQ does not leave the
    // function on failure, so this line is still reached.
    locale::ClearUserLocaleOverride();
}

} // namespace
