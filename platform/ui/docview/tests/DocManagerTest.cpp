// Documents opened, changed and closed through the document manager and a template.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/com/CodePage.h"
#include "platform/testing/TempFolder.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dc.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/commdlg/FileDialogs.h"
#include "platform/ui/docview/DocManager.h"

namespace {

// The array has six characters with its closing null, so the length of the mark is sizeof minus
// one, 5.
constexpr char kMagic[] = "NOTE ";
// Lies above vnCustomBase, where an application's own notifications belong; Edit sends it and
// NoteView's table receives it.
constexpr UINT vnTextChanged = vnCustomBase + 1;

// A document of one line of text in a file that starts with "NOTE ".
class NoteDoc : public TDocument {
public:
    using TDocument::TDocument;
    std::string text;
    int canCloseAsked = 0;
    int commits = 0;

    // Accepts a new document, which has no path, with empty text. Otherwise the file has to be
    // readable and start with the mark; returning false makes the manager give up the open.
    bool InitDoc() override
    {
        if (GetDocPath().empty())
            return true;
        std::ifstream in(Utf16ToUtf8(GetDocPath()), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string all = content.str();
        // Searching backwards from position 0 can match just at the start, so this tests for a
        // prefix without scanning the file.
        if (!in || all.rfind(kMagic, 0) != 0)
            return false;
        // For "NOTE hello" this skips 5 characters and leaves "hello".
        text = all.substr(sizeof kMagic - 1);
        return true;
    }
    bool Commit(bool force) override
    {
        ++commits;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the base class carries on with the commit.
        std::ofstream(Utf16ToUtf8(GetDocPath()), std::ios::binary) << kMagic << text;
        return TDocument::Commit(force);
    }
    bool CanClose() override
    {
        ++canCloseAsked;
        return TDocument::CanClose();
    }
    // The text is changed before the views are told, because they paint from it. Calling this is
    // what makes a later close ask about changes.
    void Edit(const std::string& newText)
    {
        text = newText;
        SetDirty();
        NotifyViews(vnTextChanged);
    }
};

class NoteView : public TWindow, public TView {
public:
    // At 8 pixels per character the width of 120 has room for a bar of 15 characters, more than
    // the tests use.
    explicit NoteView(NoteDoc& doc) : TWindow(nullptr, u"note"), TView(doc), m_doc(doc) { Attr.W = 120, Attr.H = 40; }
    static const char16_t* StaticName() { return u"Note View"; }
    const char16_t* GetViewName() override { return StaticName(); }
    TWindow* GetWindow() override { return this; }
    int changesSeen = 0;

protected:
    bool VnTextChanged(LPARAM)
    {
        ++changesSeen;
        // This just marks the window for painting; the new bar appears once the waiting messages
        // are handled.
        Invalidate();
        return true;
    }
    void Paint(TDC& dc, bool, TRect&) override
    {
        const std::u16string text = Utf8ToUtf16(m_doc.text);
        dc.FillRect(TRect(0, 0, 8 * int(text.size()), 8), TColor::Black);  // a bar as long as the text
    }

private:
    NoteDoc& m_doc;
    DECLARE_RESPONSE_TABLE(NoteView);
};

DEFINE_RESPONSE_TABLE2(NoteView, TWindow, TView)
    EV_VN_NOTIFY(vnTextChanged, VnTextChanged),
END_RESPONSE_TABLE;

using NoteTemplate = TDocTemplateT<NoteDoc, NoteView>;

// The main window: shows every view the manager announces, as a frame would.
class MainWindow : public TWindow {
public:
    MainWindow() : TWindow(nullptr, u"main") {}
    std::vector<std::pair<UINT, int>> events;
    // Takes the two document messages before the base class sees them and records each with its
    // event code, so a test can check kinds and order. A new view also gets its window created and
    // shown here, without which there would be nothing to grab or bring to the front.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != WM_OWLVIEW && msg != WM_OWLDOCUMENT)
            return TWindow::WindowProc(msg, wParam, lParam);
        events.emplace_back(msg, int(wParam));
        if (msg == WM_OWLVIEW && wParam == dnCreate) {
            // The message carries a TView pointer, and GetWindow leads from it to the window part
            // of the object.
            TWindow* window = reinterpret_cast<TView*>(lParam)->GetWindow();
            window->Create();
            window->Show(SW_SHOW);
        }
        return 0;
    }
};

struct MessageSeen {
    std::u16string text;
    std::u16string caption;
    // Holds the icon and the buttons together; the tests separate them with MB_ICONMASK and
    // MB_TYPEMASK.
    UINT style;
};

class DocManagerTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_TRUE(main.Create());
        GetApplicationObject()->SetMainWindow(&main);
        manager.AttachTemplate(notes);
        // Every box is recorded and gets the value answer has at that moment, so a test sets
        // answer before the call that asks.
        SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
            messages.push_back({r.text, r.caption, r.style});
            return answer;
        });
    }
    void TearDown() override
    {
        // Both answerers may refer to the fixture or to a test's locals, so they are removed
        // before those are gone.
        SetMessageBoxAnswerer({});
        SetCommonDialogAnswerer({});
        GetApplicationObject()->SetMainWindow(nullptr);
        TempFolderTest::TearDown();
    }
    std::u16string WriteNote(const std::string& name, const std::string& content)
    {
        // The temporary stream closes here, so the content is on disk before the path is returned.
        std::ofstream(Folder() / name, std::ios::binary) << content;
        return PathOf(name);
    }
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::stringstream s;
        s << std::ifstream(path, std::ios::binary).rdbuf();
        return s.str();
    }
    // The manager takes the current document from the active window. The messages have to be
    // handled before the change of window reaches it, and FileClose acts on the document found
    // that way.
    void MakeCurrent(TDocument& doc)
    {
        SetForegroundWindow(doc.GetViews().front()->GetWindow()->GetHandle());
        GetApplicationObject()->PumpWaitingMessages();
    }

    // The order of the members matters: the manager is declared after the main window and the
    // template, so it is destroyed before them.
    MainWindow main;
    NoteTemplate notes{u"Notes", u"*.note", nullptr, u"note", dtAutoDelete | dtUpdateDir, nullptr, false};
    TDocManager manager{dmMDI};
    std::vector<MessageSeen> messages;
    int answer = IDOK;
};

TEST_F(DocManagerTest, OpensAFileOfItsExtensionWithItsView)
{
    const std::u16string path = WriteNote("first.note", "NOTE hello");
    auto* doc = dynamic_cast<NoteDoc*>(manager.CreateAnyDoc(path.c_str()));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->text, "hello");
    EXPECT_EQ(doc->GetTemplate(), &notes);
    EXPECT_EQ(doc->GetTitle(), u"first.note");
    EXPECT_EQ(manager.GetDocuments(), std::vector<TDocument*>{doc});
    EXPECT_EQ(notes.GetDirectory(), Folder().u16string());  // dtUpdateDir

    ASSERT_EQ(doc->GetViews().size(), 1u);
    auto* view = dynamic_cast<NoteView*>(doc->GetViews().front());
    ASSERT_NE(view, nullptr);
    // The document is announced before its view.
    const std::vector<std::pair<UINT, int>> expected{{WM_OWLDOCUMENT, dnCreate}, {WM_OWLVIEW, dnCreate}};
    EXPECT_EQ(main.events, expected);
    EXPECT_EQ(view->GetCaption(), u"first.note");

    // The view shows the document: a bar 8 pixels per character.
    WindowImage image;
    ASSERT_TRUE(GrabWindow(view->GetHandle(), image));
    // "hello" makes a bar 40 pixels wide, so the pixel at 39 is black and the one at 41 is not.
    EXPECT_EQ(image.At(5 * 8 - 1, 4), RGB(0, 0, 0));
    EXPECT_NE(image.At(5 * 8 + 1, 4), RGB(0, 0, 0));
    EXPECT_TRUE(messages.empty());
}

TEST_F(DocManagerTest, AFileOfAnotherExtensionOrAFileAlreadyOpenMakesNoDocument)
{
    EXPECT_EQ(manager.CreateAnyDoc(WriteNote("other.txt", "NOTE x").c_str()), nullptr);
    EXPECT_TRUE(manager.GetDocuments().empty());

    const std::u16string path = WriteNote("same.note", "NOTE a");
    TDocument* doc = manager.CreateAnyDoc(path.c_str());
    ASSERT_NE(doc, nullptr);
    std::u16string shouted = path;
    // Replaces the last four characters, "note", by capitals.
    shouted.replace(shouted.size() - 4, 4, u"NOTE");  // the same file to a case-blind eye
    EXPECT_EQ(manager.FindDocument(shouted.c_str()), doc);
    // A second open of the same file yields null with a message, not the document already open.
    EXPECT_EQ(manager.CreateAnyDoc(path.c_str()), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, manager.LoadText(IDS_DUPLICATEDOC));
    EXPECT_EQ(manager.GetDocuments().size(), 1u);
}

TEST_F(DocManagerTest, AFailedOpenIsReportedAndLeavesTheListAsItWas)
{
    TDocument* kept = manager.CreateAnyDoc(WriteNote("good.note", "NOTE ok").c_str());
    ASSERT_NE(kept, nullptr);
    // Drops the events of the successful open, so that the loop below sees those of the failed
    // one.
    main.events.clear();

    // The content lacks the mark, so InitDoc returns false.
    EXPECT_EQ(manager.CreateAnyDoc(WriteNote("bad.note", "garbage").c_str()), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, u"The file could not be opened.");
    EXPECT_EQ(messages[0].caption, u"bad.note");
    EXPECT_EQ(messages[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(manager.GetDocuments(), std::vector<TDocument*>{kept});
    // The half-made document got no view and announced nothing but its end.
    for (const auto& [msg, id] : main.events)
        EXPECT_FALSE(id == dnCreate) << msg;
}

TEST_F(DocManagerTest, AChangeMarksTheDocumentDirtyAndTellsItsViews)
{
    auto* doc = dynamic_cast<NoteDoc*>(manager.CreateAnyDoc(WriteNote("edit.note", "NOTE a").c_str()));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->IsDirty());
    doc->Edit("abcdef");
    EXPECT_TRUE(doc->IsDirty());
    auto* view = dynamic_cast<NoteView*>(doc->GetViews().front());
    EXPECT_EQ(view->changesSeen, 1);
    // The repaint asked for by the notification happens here, before the window is grabbed.
    GetApplicationObject()->PumpWaitingMessages();
    WindowImage image;
    ASSERT_TRUE(GrabWindow(view->GetHandle(), image));
    // Six characters reach to pixel 47; the bar of the old text "a" ended at 7, so black here
    // proves that the view painted the new text.
    EXPECT_EQ(image.At(6 * 8 - 1, 4), RGB(0, 0, 0));
}

// One answer to the question about changes, with what must follow: whether the document is gone,
// and the whole content of its file.
struct CloseCase {
    int answer;
    bool closed;
    const char* fileAfter;
};

class DocManagerClose : public DocManagerTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(DocManagerClose, AsksCanCloseAndSettlesTheChanges)
{
    const CloseCase& c = GetParam();
    auto* doc = dynamic_cast<NoteDoc*>(manager.CreateAnyDoc(WriteNote("close.note", "NOTE old").c_str()));
    ASSERT_NE(doc, nullptr);
    doc->Edit("new");
    // FileClose works on the current document, so the new one has to be made current first.
    MakeCurrent(*doc);
    ASSERT_EQ(manager.GetCurrentDoc(), doc);

    answer = c.answer;
    manager.FileClose();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, manager.LoadText(IDS_DOCCHANGED));
    EXPECT_EQ(messages[0].style & MB_TYPEMASK, MB_YESNOCANCEL);
    EXPECT_EQ(manager.GetDocuments().empty(), c.closed);
    // A closed document has been deleted, so its counter can be read only after Cancel.
    if (!c.closed) {
        EXPECT_EQ(doc->canCloseAsked, 1);
    }
    // Only Yes writes the edit to the file, giving "NOTE new"; Cancel and No both leave "NOTE
    // old".
    EXPECT_EQ(ReadFile(Folder() / "close.note"), c.fileAfter);
}

INSTANTIATE_TEST_SUITE_P(Answers, DocManagerClose,
                         testing::Values(CloseCase{IDCANCEL, false, "NOTE old"}, CloseCase{IDNO, true, "NOTE old"},
                                         CloseCase{IDYES, true, "NOTE new"}));

TEST_F(DocManagerTest, AnUnchangedDocumentClosesWithoutAQuestion)
{
    TDocument* doc = manager.CreateAnyDoc(WriteNote("quiet.note", "NOTE a").c_str());
    ASSERT_NE(doc, nullptr);
    MakeCurrent(*doc);
    manager.FileClose();
    EXPECT_TRUE(manager.GetDocuments().empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(DocManagerTest, FileOpenTakesThePathFromTheOpenDialog)
{
    const std::u16string path = WriteNote("chosen.note", "NOTE picked");
    std::u16string filterSeen;
    SetCommonDialogAnswerer([&](TCommonDialog& dialog) {
        // A cast to a reference throws if some other dialog appears, so the test cannot pass with
        // the wrong one.
        auto& open = dynamic_cast<TOpenSaveDialog&>(dialog);
        filterSeen = open.GetData().Filter;
        open.SetSpec(path.c_str());
        EXPECT_TRUE(open.ClickOk());
    });
    manager.FileOpen();
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : Utf16ToUtf8(messages[0].text));
    // Each template adds its description and its pattern, both followed by a bar.
    EXPECT_EQ(filterSeen, u"Notes|*.note|");
    ASSERT_EQ(manager.GetDocuments().size(), 1u);
    EXPECT_EQ(dynamic_cast<NoteDoc*>(manager.GetDocuments().front())->text, "picked");
    // The template was made without this flag; opening through the dialog has set it.
    EXPECT_TRUE(notes.IsFlagSet(dtSelected));
}

TEST_F(DocManagerTest, FileNewMakesAnUntitledDocument)
{
    manager.FileNew();
    manager.FileNew();
    ASSERT_EQ(manager.GetDocuments().size(), 2u);
    // The number in the title counts on from one new document to the next.
    EXPECT_EQ(manager.GetDocuments()[0]->GetTitle(), u"Untitled1");
    EXPECT_EQ(manager.GetDocuments()[1]->GetTitle(), u"Untitled2");
    EXPECT_TRUE(manager.GetDocuments()[0]->GetDocPath().empty());
    EXPECT_EQ(manager.GetDocuments()[0]->GetViews().size(), 1u);
}

TEST_F(DocManagerTest, ViewsAreNumberedAndTheLastOneTakesAnAutoDeleteDocument)
{
    TDocument* doc = manager.CreateAnyDoc(WriteNote("two.note", "NOTE a").c_str());
    ASSERT_NE(doc, nullptr);
    TView* second = manager.CreateView(*doc);
    ASSERT_NE(second, nullptr);
    TView* first = doc->GetViews().front();
    // A second view gives both captions a number, the first one's included, and the number goes
    // again when one view is left.
    EXPECT_EQ(first->GetWindow()->GetCaption(), u"two.note:1");
    EXPECT_EQ(second->GetWindow()->GetCaption(), u"two.note:2");
    delete second;
    EXPECT_EQ(first->GetWindow()->GetCaption(), u"two.note");
    // The template has dtAutoDelete, so the document goes with its last view and doc must not be
    // used after this line.
    delete first;
    EXPECT_TRUE(manager.GetDocuments().empty());
}

TEST_F(DocManagerTest, PropertiesAnswerByNameAndIndex)
{
    TDocument* doc = manager.CreateAnyDoc(WriteNote("prop.note", "NOTE a").c_str());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->FindProperty(u"DocumentTitle"), int(TDocument::DocTitle));
    // Zero means that no property has this name.
    EXPECT_EQ(doc->FindProperty(u"nothing"), 0);
    char16_t text[32];
    // The result counts the characters without the closing null, 9 for "prop.note".
    EXPECT_EQ(doc->GetProperty(TDocument::DocTitle, text, 32), 9);
    EXPECT_EQ(std::u16string(text), u"prop.note");
    // A buffer of 5 holds 4 characters and the null, and the result is the number copied, not the
    // full length.
    EXPECT_EQ(doc->GetProperty(TDocument::DocTitle, text, 5), 4);  // cut to the buffer
    int views = 0;
    // A property that is a number is copied as it is, and the result is its size in bytes.
    EXPECT_EQ(doc->GetProperty(TDocument::ViewCount, &views), int(sizeof views));
    EXPECT_EQ(views, 1);
    EXPECT_EQ(doc->PropertyFlags(TDocument::DocTitle) & pfSettable, pfSettable);
}

struct MatchCase {
    const char16_t* path;
    const char16_t* filter;
    bool matches;
};

class IsAMatchCases : public testing::TestWithParam<MatchCase> {};

TEST_P(IsAMatchCases, MatchesTheFileNameAgainstThePatterns)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(TDocManager::IsAMatch(c.path, c.filter), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Patterns, IsAMatchCases,
                         testing::Values(MatchCase{u"/d/a.kelkym", u"*.kelkym", true},
                                         MatchCase{u"/d/A.KELKYM", u"*.kelkym", true},
                                         MatchCase{u"/d/a.kelkym.bak", u"*.kelkym", false},
                                         MatchCase{u"/d/a.kelset", u" *.kelkym ; *.kelset", true},
                                         MatchCase{u"/x.note/a", u"*.note", false},
                                         MatchCase{u"/d/noext", u"*.*", true},
                                         MatchCase{u"/d/rec12.txt", u"rec??.txt", true},
                                         MatchCase{u"/d/rec1.txt", u"rec??.txt", false}));

TEST_F(DocManagerTest, ListsAndMatchesOnlyTheTemplatesItShould)
{
    NoteTemplate hidden{u"Hidden", u"*.note", nullptr, u"note", dtHidden, nullptr, false};
    NoteTemplate readOnly{u"Old notes", u"*.onote", nullptr, u"onote", dtReadOnly, nullptr, false};
    // Taken out and attached again last, so that the hidden template with the same pattern stands
    // before it in the search.
    manager.DeleteTemplate(notes);
    manager.AttachTemplate(hidden);
    manager.AttachTemplate(readOnly);
    manager.AttachTemplate(notes);

    EXPECT_EQ(manager.MatchTemplate(u"/d/a.note"), &notes);  // the hidden one comes first but is skipped
    EXPECT_EQ(manager.MatchTemplate(u"/d/a.onote"), &readOnly);
    TDocTemplate* list[4] = {};
    // With true the read-only template is left out, since it cannot serve for a new document, and
    // just notes remains; with false both visible ones are listed. The hidden one is in neither
    // list.
    EXPECT_EQ(manager.GetNewTemplates(list, 4, true), 1);
    EXPECT_EQ(list[0], &notes);
    EXPECT_EQ(manager.GetNewTemplates(list, 4, false), 2);
    EXPECT_EQ(manager.DescribeTemplates(list, 2), u"Old notes|*.onote|Notes|*.note|");
    // The last argument drops the read-only template from the text, though it is still in the
    // list.
    EXPECT_EQ(manager.DescribeTemplates(list, 2, true), u"Notes|*.note|");
    char16_t small[6];
    // The result is the length of the whole description, 18 characters for the first template and
    // 13 for the second, although the buffer takes 5 and the null. A caller can tell from it that
    // the text was cut.
    EXPECT_EQ(manager.GetTemplateDescription(list, 2, small, 6), 31);
    EXPECT_EQ(std::u16string(small), u"Old n");
}

}  // namespace
