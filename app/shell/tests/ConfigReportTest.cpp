// The configuration report: the documents and hardware sections, the application's sorted
// list, the XML description modules get, the copied text and the report window.
#include "app/shell/ConfigReport.h"
#include "app/shell/ShowConfigDlg.h"

#include <gtest/gtest.h>

#include "app/shell/AppSeams.h"
#include "app/shell/QuonApplication.h"
#include "app/shell/internal/SettingsText.h"
#include "app/shell/tests/AppObjectTestSupport.h"
#include "base/number/NumberText.h"
#include "base/zxml/ZXML.h"
#include "platform/com/CodePage.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/ole/ClipboardFormats.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/clipboard/Clipboard.h"
#include "platform/ui/clipboard/WinClipboard.h"

namespace {

using appobject_test::ProgramFolderTest;
using appobject_test::TestSection;
using Kel::COMPtr;
using Kel::String;

// Answers with a copy of whatever `recordings` holds at the time of the call, so a test can swap
// the list between two reports and the next one shows the new list.
class FakeRecordings final : public OpenRecordings {
public:
    std::vector<RecordingDescription> recordings;
    std::vector<RecordingDescription> DescribeOpenRecordings() override { return recordings; }
};

class FakeUnits final : public UnitsAccess {
public:
    // Only WriteUnitsReport logs its `full` flag here; the front-ends and pods writers ignore
    // theirs. The order of the entries is the order of the calls.
    std::vector<bool> fullSeen;
    bool IsAnyUnitSampling() override { return true; }
    bool WriteUnitsReport(Kel::WOStream& stream, bool full) override
    {
        fullSeen.push_back(full);
        stream << u"Unit 1\r\n\r\nUnit 2";
        return true;
    }
    void WriteFrontEndsReport(Kel::WOStream& stream, bool) override { stream << u"Bridge amp"; }
    void WritePodsReport(Kel::WOStream& stream, bool) override { stream << u"No pods"; }
};

// The result code is not looked at: a section that fails without writing leaves the text empty,
// and the comparison in the test shows it.
String TextOf(IQuonConfigInfo& section, LONG full = 0)
{
    String text;
    section.GetText(text.OutArg(), full);
    return text;
}

String NameOf(IQuonConfigInfo& section)
{
    String name;
    section.GetName(name.OutArg());
    return name;
}

COMPtr<IQuonConfigInfo> Section(const char16_t* name, LONG position, const char16_t* text = u"")
{
    return AdoptSection(new TestSection(name, position, text));
}

class ConfigReport : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // Each setter hands back what was installed before, which TearDown needs to put back.
        previousRecordings = SetOpenRecordings(&recordings);
        previousUnits = SetUnitsAccess(&units);
        locale::UserLocale english = locale::ClassicLocale();
        // The expected texts group digits with commas, as in 1,000,000. Setting the separator here
        // makes them independent of the language settings of the machine that runs the tests. The
        // rebuild follows the override so that LocaleInfo picks it up.
        english.thousandsSeparator = u",";
        locale::SetUserLocaleOverride(english);
        LocaleInfo::Rebuild();
    }
    void TearDown() override
    {
        // The fakes are members of this fixture and die with it, so they must be uninstalled here;
        // otherwise later tests would reach them through dangling pointers. The base class is torn
        // down last, in the reverse order of SetUp.
        SetOpenRecordings(previousRecordings);
        SetUnitsAccess(previousUnits);
        locale::ClearUserLocaleOverride();
        LocaleInfo::Rebuild();
        ProgramFolderTest::TearDown();
    }
    std::u16string Documents()
    {
        KymarDocuments section;
        // The section lives on the stack. Holding a reference for the whole block keeps a balanced
        // AddRef and Release during the call from bringing the count to zero and deleting an
        // object that never came from the heap.
        section.AddRef();
        return std::u16string(TextOf(section).View());
    }

    FakeRecordings recordings;
    FakeUnits units;
    OpenRecordings* previousRecordings = nullptr;
    UnitsAccess* previousUnits = nullptr;
};

TEST_F(ConfigReport, WithoutRecordingsTheDocumentsSectionSaysSo)
{
    EXPECT_EQ(Documents(), u"No documents currently open\r\n");
}

// One recording has everything filled in, the other as little as possible. What is left out of the
// second changes its text: no path gives "Not saved", no unit name gives "None", and the author
// and compression lines vanish altogether. The counts of 1 also check the singular words.
TEST_F(ConfigReport, EachRecordingIsDescribed)
{
    RecordingDescription saved;
    saved.title = u"Rat 12.kelkym";
    saved.dirty = true;
    saved.path = u"/data/Rat 12.kelkym";
    saved.author = u"Ann";
    saved.totalTicks = 1000000;
    saved.displayChannels = 4;
    saved.dataChannels = 8;
    saved.unitName = u"Dravex 8/30";
    // These two sizes give the compression line: 250 of 1000 bytes stored is a saving of 75%, and
    // divided by 1024 they are 0.977 KB and 0.244 KB.
    saved.rawSize = 1000;
    saved.storedSize = 250;
    RecordingDescription fresh;
    fresh.title = u"Untitled";
    fresh.sampling = true;
    fresh.totalTicks = 1;
    fresh.displayChannels = 1;
    fresh.dataChannels = 1;
    recordings.recordings = {saved, fresh};
    EXPECT_EQ(Documents(), std::u16string(u"Rat 12.kelkym (changed)\r\n"
                                  u"  Location: /data/Rat 12.kelkym\r\n"
                                  u"  Created by: Ann\r\n"
                                  u"  Contains 1,000,000 samples\r\n"
                                  u"  Displaying 4 channels of 8 data channels\r\n"
                                  u"  Dravex: Dravex 8/30\r\n"
                                  u"  Data compression 75% (compressed from 0.977 KB to 0.244 KB)\r\n"
                                  u"\r\n"
                                  u"\r\n"
                                  u"Untitled\r\n"
                                  u"  Location: Not saved\r\n"
                                  u"  Currently sampling data\r\n"
                                  u"  Contains 1 sample\r\n"
                                  u"  Displaying 1 channel of 1 data channel\r\n"
                                  u"  Dravex: None\r\n"
                                  u"\r\n"));
}

// Each count chooses its own singular or plural, so 3 of 1 mixes "channels" with "channel". A
// recorded count of zero drops the "of" part completely.
TEST_F(ConfigReport, ChannelLinesFollowTheCounts)
{
    const struct {
        int32_t displayed, recorded;
        const char16_t* line;
    } cases[] = {
        {1, 1, u"Displaying 1 channel of 1 data channel"}, {1, 0, u"Displaying 1 channel"},
        {1, 5, u"Displaying 1 channel of 5 data channels"}, {3, 1, u"Displaying 3 channels of 1 data channel"},
        {3, 0, u"Displaying 3 channels"},                   {3, 5, u"Displaying 3 channels of 5 data channels"},
    };
    for (const auto& c : cases) {
        RecordingDescription recording;
        recording.displayChannels = c.displayed;
        recording.dataChannels = c.recorded;
        recordings.recordings = {recording};
        const String text{std::u16string_view(Documents())};
        // The indent before the line and the line end after it are part of the search. Without the
        // line end, "Displaying 1 channel" would also be found inside "Displaying 1 channel of 5
        // data channels", and the cases with zero recorded channels would prove nothing.
        EXPECT_NE(text.View().find(std::u16string(u"  ") + c.line + u"\r\n"), std::u16string::npos)
            << Utf16ToUtf8(text.View());
    }
}

TEST_F(ConfigReport, HardwareSectionsPassOnWhetherTheTextIsCopied)
{
    DravexConfig section;
    section.AddRef();
    EXPECT_EQ(TextOf(section, 0), String(u"Unit 1\r\n\r\nUnit 2"));
    TextOf(section, 1);
    // The LONG arguments 0 and 1 of the two GetText calls must arrive at the units as false and
    // true, once each and in that order.
    EXPECT_EQ(units.fullSeen, (std::vector<bool>{false, true}));
    EXPECT_EQ(NameOf(section), String(u"Dravex"));
}

// Sections are added out of order on purpose. A and B share position 40 and must stay in the order
// they were added, so the sort has to be stable or the insertion has to go behind equal positions.
TEST_F(ConfigReport, SectionsOfOnePositionKeepTheirOrder)
{
    KymarCOMApp* outer = KymarCOMApp::CreateUninitialised(GetApplicationObject());
    QuonApplication& application = outer->Application();
    // System, Kymar and Extensions are not added by the test, yet they are expected in the list:
    // the application brings them itself. Early at 15 falls between System at 10 and Kymar at 20.
    application.Initialise(GetApplicationObject(), kernel::VersionTable());
    application.AddConfigInfo(Section(u"Late", 95));
    application.AddConfigInfo(Section(u"A", 40));
    application.AddConfigInfo(Section(u"B", 40));
    application.AddConfigInfo(Section(u"Early", 15));
    std::vector<String> names;
    for (const auto& section : application.Sections())
        names.push_back(NameOf(*section));
    const std::vector<String> expected = {String(u"System"), String(u"Early"), String(u"Kymar"), String(u"Extensions"),
                                          String(u"A"),      String(u"B"),     String(u"Late")};
    EXPECT_EQ(names, expected);

    String text;
    EXPECT_EQ(application.GetConfigInfoText(String(u"B").Interface(), text.OutArg()), S_OK);
    // An unknown name gives S_FALSE, which is a success code: a caller that tests only with FAILED
    // would take it for a section that was found.
    EXPECT_EQ(application.GetConfigInfoText(String(u"Missing").Interface(), text.OutArg()), S_FALSE);
    outer->Release();
}

// The description is written, parsed again and compared, so the test does not depend on how names
// and texts are escaped, only on their coming back unchanged.
TEST_F(ConfigReport, TheDescriptionReadsBackWithTheSameTitlesAndTexts)
{
    // The inputs are those that XML makes difficult. A text with "]]>" would end a CDATA section
    // early, and "]]]]>" has extra brackets just before such an end. Names with a space, a leading
    // digit, "&" or "<" cannot be element names as they stand, so they are encoded and DecodeName
    // turns them back.
    const SectionList sections = {Section(u"Two words", 10, u"a]]>b\r\nend ]]]]> too"), Section(u"Contacts", 50, u"x"),
                                  Section(u"1st & <last>", 60, u"plain"), Section(u"Empty", 70)};
    const String description = ConfigurationDescription(sections);
    EXPECT_EQ(description.View().find(u"Contacts"), std::u16string::npos);
    ZXMLParser parser;
    std::unique_ptr<ZXMLElement> root(parser.ParseText(Utf16ToUtf8(description.View()), false));
    // A parse error gives a null root, so this has to stop the test before the root is used; the
    // parser's own message is printed.
    ASSERT_TRUE(root) << parser.GetErrorText();
    EXPECT_EQ(root->GetName(), "configuration-description");
    // Four sections went in and three come out, because Contacts is left out. The section with no
    // text still gets its element.
    ASSERT_EQ(root->GetChildren().size(), 3u);
    const std::pair<std::u16string, std::string> expected[] = {
        {u"Two words", "a]]>b\r\nend ]]]]> too"}, {u"1st & <last>", "plain"}, {u"Empty", ""}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Shell::settings::DecodeName(root->GetChildren()[i]->GetName()), expected[i].first);
        EXPECT_EQ(root->GetChildren()[i]->GetText(), expected[i].second);
    }
}

TEST_F(ConfigReport, TheCopiedTextLeavesOutTheContacts)
{
    const SectionList sections = {Section(u"System", 10, u"Linux"), Section(u"Contacts", 50, u"Kelvane"),
                                  Section(u"Pods", 90, u"No pods")};
    // The date is passed in as text, which keeps the result fixed. Every section is a dashed
    // heading line followed by its text and a line end, while the heading and text of Contacts are
    // both missing.
    EXPECT_EQ(CopiedReportText(sections, String(u"1/2/2024")),
              String(u"Generated on 1/2/2024\r\n\r\n--------- System\r\nLinux\r\n--------- Pods\r\nNo pods\r\n"));
}

// Adds an initialised application to the fakes of ConfigReport. The report window is reached
// through `holder`, which OpenConfigurationReport fills in and which becomes null again once the
// window is gone.
class ReportWindow : public ConfigReport {
protected:
    void SetUp() override
    {
        ConfigReport::SetUp();
        outer = KymarCOMApp::CreateUninitialised(GetApplicationObject());
        outer->Application().Initialise(GetApplicationObject(), kernel::VersionTable());
        outer->QueryInterface(IQuonApplication::iid, application.ClearForOutputVoid());
    }
    void TearDown() override
    {
        // The dialog goes first, while the application it was opened with still exists. A test
        // that closed the window, or never opened one, leaves `holder` null, and deleting null
        // does nothing. The interface pointer is dropped before the reference on `outer`.
        delete holder;
        application.Reset();
        outer->Release();
        SetMessageBoxAnswerer({});
        ConfigReport::TearDown();
    }
    KymarCOMApp* outer = nullptr;
    COMPtr<IQuonApplication> application;
    ShowConfigDlg* holder = nullptr;
};

TEST_F(ReportWindow, ShowsEverySectionAsATabAndCopiesAllButTheContacts)
{
    OpenConfigurationReport(*application, nullptr, holder);
    ASSERT_NE(holder, nullptr);
    ShowConfigDlg* first = holder;
    // With `holder` already set, the second call must leave the existing window in place.
    OpenConfigurationReport(*application, nullptr, holder);
    EXPECT_EQ(holder, first); // one window at a time
    appobject_test::Pump();

    TTabControl& tabs = holder->Tabs();
    std::vector<std::u16string> titles;
    for (int i = 0; i < tabs.GetCount(); ++i)
        titles.push_back(tabs.GetItemText(i));
    // The application alone has the first three sections, as the ordering test shows; the
    // remaining five come with the report. Contacts has its tab here although it is left out of
    // the copied text.
    const std::vector<std::u16string> expected = {u"System",   u"Kymar",  u"Extensions", u"Contacts",
                                                  u"Documents", u"Dravex", u"Front-ends", u"Pods"};
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(tabs.GetSel(), 0);

    // The user picks the Documents tab.
    TRect documentsTab;
    ASSERT_TRUE(tabs.GetItemRect(4, documentsTab));
    // A click is a press and a release at the middle of the tab. The press carries MK_LBUTTON
    // because the button is then down; the release does not.
    SimulateMouse(tabs.GetHandle(), WM_LBUTTONDOWN, TPoint((documentsTab.left + documentsTab.right) / 2, (documentsTab.top + documentsTab.bottom) / 2), MK_LBUTTON);
    SimulateMouse(tabs.GetHandle(), WM_LBUTTONUP, TPoint((documentsTab.left + documentsTab.right) / 2, (documentsTab.top + documentsTab.bottom) / 2));
    appobject_test::Pump();
    EXPECT_EQ(tabs.GetSel(), 4);
    // Searching backwards from position 0 can match only at the very start, so this means "begins
    // with".
    EXPECT_EQ(holder->Text().GetText().rfind(u"No documents currently open", 0), 0u);

    // The dialog is as wide as its tabs, with room for its last one.
    TRect last;
    tabs.GetItemRect(tabs.GetCount() - 1, last);
    EXPECT_EQ(tabs.GetClientRect().right, last.right + 2);
    ASSERT_EQ(holder->TabStops().size(), 4u);
    EXPECT_EQ(holder->TabStops()[0], 0);
    EXPECT_GT(holder->TabStops()[3], holder->TabStops()[2]);

    ASSERT_TRUE(holder->CopyReport());
    IDataObject* data = nullptr;
    ASSERT_EQ(OleGetClipboard(&data), S_OK);
    FORMATETC format;
    format.cfFormat = CF_UNICODETEXT;
    format.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium;
    ASSERT_EQ(data->GetData(&format, &medium), S_OK);
    // The text is copied into a string of its own while the memory is locked. After the unlock and
    // ReleaseStgMedium the pointer is no longer valid. The data object is a separate reference and
    // is released on its own.
    const std::u16string copied(static_cast<const char16_t*>(GlobalLock(medium.hGlobal)));
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    data->Release();
    EXPECT_EQ(copied.rfind(u"Generated on ", 0), 0u);
    EXPECT_NE(copied.find(u"--------- Documents\r\nNo documents currently open"), std::u16string::npos);
    EXPECT_NE(copied.find(u"--------- Pods\r\nNo pods"), std::u16string::npos);
    EXPECT_EQ(copied.find(u"Contacts"), std::u16string::npos);

    // The window goes when it is closed, and the holder with it.
    holder->SendMessage(WM_COMMAND, IDOK, 0);
    appobject_test::Pump();
    // The dialog closes from within its own message handling, where its object cannot be deleted
    // yet. This call deletes what was set aside, and only after it is `holder` expected to be
    // null.
    GetApplicationObject()->DeleteCondemned();
    EXPECT_EQ(holder, nullptr);
}

TEST_F(ReportWindow, ABusyClipboardIsReported)
{
    std::vector<std::u16string> shown;
    // The push_back yields nothing, so the comma operator is there to make IDOK the answer. The
    // list is captured by reference, and TearDown removes the answerer again.
    SetMessageBoxAnswerer([&](const MessageBoxRequest& request) { return shown.push_back(request.text), IDOK; });
    OpenConfigurationReport(*application, nullptr, holder);
    // While this call holds the clipboard, CopyReport cannot open it and must return false after
    // one message. The clipboard is closed again before the ASSERT below, so a failure there does
    // not leave it locked for other tests.
    ASSERT_TRUE(::OpenClipboard(nullptr)); // someone else holds it
    EXPECT_FALSE(holder->CopyReport());
    ::CloseClipboard();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], u"The clipboard cannot be used at the moment. Please try again later.");
}

TEST_F(ReportWindow, ANullSectionIsRefused)
{
    // The dialog is never created as a window, so the refusal does not depend on any control being
    // there.
    ShowConfigDlg dialog(nullptr, application);
    EXPECT_EQ(dialog.AddConfigInfo(nullptr), E_FAIL);
}

} // namespace
