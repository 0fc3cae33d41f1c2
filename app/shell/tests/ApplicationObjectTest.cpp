// The application object as modules and the base library meet it: its names and versions,
// its message boxes that observers may answer, its modal state and its framework services.
#include "app/shell/QuonApplication.h"

#include <gtest/gtest.h>

#include "app/shell/tests/AppObjectTestSupport.h"
#include "base/winops/AppShell.h"
#include "platform/com/Bstr.h"
#include "platform/ui/MessageBox.h"

namespace {

using appobject_test::Framework;
using appobject_test::ProgramFolderTest;
using Kel::COMPtr;
using Kel::String;

// Starts an application object from the version table below and questions it through its COM
// interfaces. The fixture keeps two holds on it: outer, the controlling object, and application,
// an interface obtained from it. Message boxes are offered first to an attached observer and
// otherwise reach the message box answerer, and the tests tell the two apart by giving them
// different answers. Other tests check which window counts as the main one, that framework
// services are passed on unchanged, and how names and versions are derived from the table.
const kernel::VersionEntry kVersions[] = {
    {kernel::kVersionCompanyName, u"Kelvane"},
    {kernel::kVersionProductName, u"Kymar"},
    {kernel::kVersionProductVersion, u"5.3"},
    {kernel::kVersionFileVersion, u"5.3.0.1024"},
    {kernel::kVersionInternalVersion, u"13.20"},
};

// Answers every message box of the application: handled -1 and the answer given.
class AnsweringObserver final : public IObserver {
public:
    explicit AnsweringObserver(LONG answer) : m_answer(answer) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IObserver::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // Constant counts, because the tests keep their observers as local variables. An observer
    // therefore has to be detached before it goes out of scope.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT RegisterEvents(ISubject* registrar) override
    {
        // Asks for this one event. Notify relies on that when it casts the data without looking at
        // the event id.
        return registrar->RegisterEvent(this, Quon::kMessageBoxEvent, 0);
    }
    HRESULT Notify(ISubject*, TQuonId eventId, ULONG, void* data) override
    {
        auto* box = static_cast<MessageBoxEventData*>(data);
        seen.push_back(String(box->text));
        *box->handled = -1;
        *box->result = m_answer;
        return S_OK;
    }
    std::vector<String> seen;

private:
    LONG m_answer;
};

class ApplicationObject : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        // Comes first because the application needs the program folder and the framework services
        // that the base sets up.
        ProgramFolderTest::SetUp();
        // Creation and initialisation are separate steps, and the versions stay unknown between
        // them. The version test below uses that gap.
        outer = KymarCOMApp::CreateUninitialised(GetApplicationObject());
        outer->Application().Initialise(GetApplicationObject(), kernel::VersionTable(kVersions));
        ASSERT_EQ(outer->QueryInterface(IQuonApplication::iid, application.ClearForOutputVoid()), S_OK);
    }
    void TearDown() override
    {
        // Removes an answerer that captured locals of the finished test.
        SetMessageBoxAnswerer({});
        // The interface is given up before the controlling object that stands behind it.
        application.Reset();
        // Null when a test has already released it to see what happens after the application's
        // end.
        if (outer)
            outer->Release();
        ProgramFolderTest::TearDown();
    }
    void Attach(IObserver* observer)
    {
        COMPtr<ISubject> subject;
        ASSERT_EQ(application->QueryInterface(ISubject::iid, subject.ClearForOutputVoid()), S_OK);
        ASSERT_EQ(subject->AttachObserver(observer), S_OK);
    }
    void Detach(IObserver* observer)
    {
        COMPtr<ISubject> subject;
        application->QueryInterface(ISubject::iid, subject.ClearForOutputVoid());
        subject->DetachObserver(observer);
    }
    // Starts from IDCANCEL, which neither the observer nor the answerer gives in these tests, so a
    // different result shows that the call really wrote its answer.
    LONG Box(const char16_t* text, LONG start = IDCANCEL)
    {
        LONG result = start, handled = 0;
        EXPECT_EQ(application->ShowMessageBox(nullptr, String(text).Interface(), String(u"Kymar").Interface(), MB_YESNO,
                                              0x7F000001, &result, 0, &handled, 0),
                  S_OK);
        return result;
    }

    KymarCOMApp* outer = nullptr;
    COMPtr<IQuonApplication> application;
};

TEST_F(ApplicationObject, AnObserverAnswersTheBoxAndNothingShows)
{
    int shown = 0;
    // Answers No and counts, while the observer answers Yes. A Yes with a count of 0 can only have
    // come from the observer.
    SetMessageBoxAnswerer([&](const MessageBoxRequest&) { return ++shown, IDNO; });
    AnsweringObserver observer(IDYES);
    Attach(&observer);
    EXPECT_EQ(Box(u"Save the recording?"), IDYES);
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(observer.seen.size(), 1u);
    EXPECT_EQ(observer.seen[0], String(u"Save the recording?"));
    Detach(&observer);
}

TEST_F(ApplicationObject, WithoutAnObserverTheBoxShowsAndGivesTheButton)
{
    std::vector<MessageBoxRequest> shown;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& request) { return shown.push_back(request), IDNO; });
    // With no observer, the button chosen in the box becomes the result and replaces the IDCANCEL
    // that Box passes in.
    EXPECT_EQ(Box(u"Discard the changes?"), IDNO);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, u"Discard the changes?");
    EXPECT_EQ(shown[0].caption, u"Kymar");
    EXPECT_EQ(shown[0].style, UINT(MB_YESNO));
}

TEST_F(ApplicationObject, TheBaseLibrarysBoxesAndShellGoThroughTheApplication)
{
    // Retry is neither a button of a Yes/No box nor the default answer used below, so it must come
    // from the observer.
    AnsweringObserver observer(IDRETRY);
    Attach(&observer);
    Kel::MessageBoxCall call;
    call.text = u"The file cannot be read.";
    call.defaultAnswer = IDOK;
    EXPECT_EQ(Kel::AppMessageBox(call), IDRETRY);
    EXPECT_EQ(Kel::GetAppShell().ShowMessageBox(nullptr, String(u"Go on?"), String(u"Kymar"), MB_YESNO), IDRETRY);
    EXPECT_EQ(observer.seen.size(), 2u);
    Detach(&observer);
    // Once the application goes, the boxes are the default ones again.
    application.Reset();
    outer->Release();
    // Tells TearDown that the release has been done.
    outer = nullptr;
    // The same call as before now yields its own default answer, OK, in place of the observer's
    // Retry.
    EXPECT_EQ(Kel::AppMessageBox(call), IDOK);
}

TEST_F(ApplicationObject, TheMainWindowIsTheActiveOneWhileModalWithoutOwner)
{
    TWindow main(nullptr, u"main");
    main.Attr.Style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    ASSERT_TRUE(main.Create());
    GetApplicationObject()->SetMainWindow(&main);
    TWindow box(nullptr, u"modal");
    box.Attr.Style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    ASSERT_TRUE(box.Create());
    ::SetActiveWindow(box.GetHandle());
    appobject_test::Pump();

    HWND window = nullptr;
    ASSERT_EQ(application->GetMainWindow(&window), S_OK);
    // The other window was made active above, yet outside a modal state the main window is the one
    // reported.
    EXPECT_EQ(window, main.GetHandle());
    // Without an owner, the application has to find the modal window itself and takes the active
    // one. The main window is left enabled.
    application->BeginModalState(nullptr);
    ASSERT_EQ(application->GetMainWindow(&window), S_OK);
    EXPECT_EQ(window, box.GetHandle());
    EXPECT_TRUE(main.IsWindowEnabled());
    application->EndModalState();
    ASSERT_EQ(application->GetMainWindow(&window), S_OK);
    EXPECT_EQ(window, main.GetHandle());
    // The window is a local variable, so the application must forget it before the test returns.
    GetApplicationObject()->SetMainWindow(nullptr);
}

TEST_F(ApplicationObject, FrameworkServicesAreHandedOutAsTheyAre)
{
    IObjectFactory* first = nullptr;
    IObjectFactory* second = nullptr;
    ASSERT_EQ(application->GetObjectFactory(&first), S_OK);
    ASSERT_EQ(application->GetObjectFactory(&second), S_OK);
    EXPECT_EQ(first, second);
    // The very object of the test framework, with no wrapper around it.
    EXPECT_EQ(first, static_cast<IObjectFactory*>(&Framework().objects));
    IDynamicIdFactory* ids = nullptr;
    ASSERT_EQ(application->GetDynamicIdFactory(&ids), S_OK);
    EXPECT_EQ(ids, static_cast<IDynamicIdFactory*>(&Framework().ids));
}

TEST_F(ApplicationObject, NamesAndVersionsComeFromTheVersionTable)
{
    String product, company, root;
    application->GetProductName(product.BStrOutArg());
    application->GetCompanyName(company.BStrOutArg());
    application->GetRegistryRoot(root.BStrOutArg());
    EXPECT_EQ(product, String(u"Kymar"));
    EXPECT_EQ(company, String(u"Kelvane"));
    // Built from two table entries, company and product, so changing either one moves the registry
    // root.
    EXPECT_EQ(root, String(u"SOFTWARE\\Kelvane\\Kymar"));
    ULONG most = 0, least = 0, majorMinor = 0, build = 0;
    application->GetFileVersion(&most, &least);
    application->GetInternalVersion(&majorMinor, &build);
    // Each number packs two parts of 16 bits. From 5.3.0.1024 the first holds 5 and 3, and the
    // second holds 0 and 1024, which is 0x400.
    EXPECT_EQ(most, 0x00050003u);
    EXPECT_EQ(least, 0x00000400u);
    // 13.20 is packed the same way: 13 is 0x0D and 20 is 0x14. The build comes from the last part
    // of the file version, since the internal version has none.
    EXPECT_EQ(majorMinor, 0x000D0014u);
    EXPECT_EQ(build, 1024u);
}

TEST_F(ApplicationObject, VersionsStayUnknownUntilTheTableTellsThem)
{
    KymarCOMApp* fresh = KymarCOMApp::CreateUninitialised(GetApplicationObject());
    ULONG values[4] = {};
    fresh->Application().GetFileVersion(&values[0], &values[1]);
    fresh->Application().GetInternalVersion(&values[2], &values[3]);
    for (ULONG value : values)
        EXPECT_EQ(value, kUnknownVersion);
    // The table leaves out the internal version. The build stays unknown with it, although the
    // file version does contain 1024.
    const kernel::VersionEntry withoutInternal[] = {{kernel::kVersionFileVersion, u"5.3.0.1024"}};
    fresh->Application().Initialise(GetApplicationObject(), kernel::VersionTable(withoutInternal));
    fresh->Application().GetFileVersion(&values[0], &values[1]);
    fresh->Application().GetInternalVersion(&values[2], &values[3]);
    EXPECT_EQ(values[0], 0x00050003u);
    EXPECT_EQ(values[2], kUnknownVersion);
    EXPECT_EQ(values[3], kUnknownVersion);
    fresh->Release();
}

TEST_F(ApplicationObject, TheControllingObjectAnswersForTheAggregate)
{
    COMPtr<IConfigInfoSource> source;
    ASSERT_EQ(application->QueryInterface(IConfigInfoSource::iid, source.ClearForOutputVoid()), S_OK);
    // The interface belongs to the controlling object and not to the application within it, which
    // is why the pointer equals outer.
    EXPECT_EQ(source.get(), static_cast<IConfigInfoSource*>(outer));
    COMPtr<IKymarApplication> kymar;
    // The way back: from the controlling object's interface a caller can still reach those of the
    // application, as COM requires of a single object.
    ASSERT_EQ(source->QueryInterface(IKymarApplication::iid, kymar.ClearForOutputVoid()), S_OK);
    COMPtr<IUnitLibrary> units;
    EXPECT_EQ(kymar->GetUnitLibrary(0, units.ClearForOutput()), S_OK);
    EXPECT_TRUE(units);
    COMPtr<IColourLibrary> colours;
    EXPECT_EQ(source->QueryInterface(IColourLibrary::iid, colours.ClearForOutputVoid()), S_OK);
    VARIANT_BOOL busy = VARIANT_TRUE;
    application->SetBusy(VARIANT_TRUE);
    EXPECT_EQ(application->GetBusy(&busy), S_OK);
    EXPECT_EQ(busy, VARIANT_TRUE);
    EXPECT_EQ(application->GetBusy(nullptr), E_FAIL);
}

} // namespace
