/*
 * Drives the Save As dialog with fake file types, checking its filter list, the extension it puts
 * on names, the overwrite question and what it leaves behind on OK or Cancel. The dialog takes its
 * types from an enumerator, keeps those whose scopes match the mask it is given and sorts them by
 * order number. Tests of a running dialog install an answerer before Execute, which acts as the
 * user from inside the dialog, and remove it afterwards because it captures locals by reference.
 */
#include "app/shell/FileSaveAsDlg.h"

#include <fstream>
#include <memory>

#include "app/shell/tests/DialogTestSupport.h"
#include "base/files/FileTypeOrder.h"
#include "platform/testing/TempFolder.h"

namespace {

using dialog_test::MessageBoxes;

// Scope bits: a type is listed when its scopes share a bit with the dialog's mask, so scopes of 3
// fit both masks.
constexpr ULONG kWholeDocuments = 1;
constexpr ULONG kSelections = 2;

// A file type; with an order number it also answers the ordering interface.
class FakeType final : public IDocFileDescr, public ISaveAsFileType {
public:
    // The default order of -1 means no order number, and the type then denies having
    // ISaveAsFileType.
    FakeType(const char16_t* extension, const char16_t* description, LONG scopes, int order = -1)
        : m_extension(extension), m_description(description), m_scopes(scopes), m_order(order)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // IUnknown is reached through both bases, so the cast picks one, the same each time, as
        // COM identity demands.
        if (riid == IUnknown::iid || riid == IDocFileDescr::iid)
            *object = static_cast<IDocFileDescr*>(this);
        else if (riid == ISaveAsFileType::iid && m_order >= 0)
            *object = static_cast<ISaveAsFileType*>(this);
        else
            *object = nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The fakes are members or locals, so the counts are fixed and releasing one deletes nothing.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetExtension(IAutoKelString** out) override { return Kel::HandOutText(m_extension, out); }
    HRESULT GetDescription(IAutoKelString** out) override { return Kel::HandOutText(m_description, out); }
    HRESULT GetCapabilities(LONG* value) override
    {
        *value = 2;
        return S_OK;
    }
    HRESULT GetFormatClassId(TQuonId* id) override
    {
        *id = 0;
        return S_OK;
    }
    HRESULT GetScopes(LONG* value) override
    {
        *value = m_scopes;
        return S_OK;
    }
    HRESULT ReservedSlot() override { return E_NOTIMPL; }
    int GetOrderNumber() override { return m_order; }

private:
    Kel::String m_extension;
    Kel::String m_description;
    LONG m_scopes;
    int m_order;
};

class FakeTypes final : public IEnumDocFileDescr {
public:
    explicit FakeTypes(std::vector<IDocFileDescr*> types) : m_types(std::move(types)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == IEnumDocFileDescr::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Hands out up to count types and returns S_FALSE when it runs short: with three types, asking
    // for two gives two and S_OK, and asking again gives one and S_FALSE.
    HRESULT Next(ULONG count, IDocFileDescr** out, ULONG* fetched) override
    {
        ULONG given = 0;
        for (; given < count && m_at < m_types.size(); ++given) {
            out[given] = m_types[m_at++];
            out[given]->AddRef();
        }
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // May move past the end, where Next gives nothing.
        m_at += count;
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumDocFileDescr**) override { return E_NOTIMPL; }

private:
    std::vector<IDocFileDescr*> m_types;
    // No list in these tests has more than five types, so without a reset Next would find nothing
    // at all.
    size_t m_at = 5;  // the dialog resets the enumerator first
};

class SaveAsDialogTest : public TempFolderTest {
protected:
    // Declared before the enumerator, which stores their addresses. Under the whole-documents mask
    // data and settings are listed, in that order, and text is left out.
    FakeType data{u"kelkym", u"Data file", 3};
    FakeType settings{u"kelset", u"Settings file", 1};
    FakeType text{u"txt", u"Text", 2};
    FakeTypes types{{&data, &settings, &text}};
};

TEST_F(SaveAsDialogTest, TypesAreListedByOrderValueAndOnlyThoseOfTheMask)
{
    // Types without an order number land between 50 and 200 and keep the order they were offered
    // in. The selection type's 10 would put it first if the mask didn't exclude it.
    FakeType late(u"late", u"Late", 1, 200);
    FakeType early(u"early", u"Early", 1, 50);
    FakeType selectionOnly(u"sel", u"Selection", 2, 10);
    FakeTypes offered({&data, &late, &selectionOnly, &settings, &early});

    Quon::FileSaveAsDlg dialog(nullptr, kWholeDocuments, &offered, nullptr, Kel::String(u"rec"));
    EXPECT_EQ(dialog.Filter, u"Early (*.early)|*.early|Data file (*.kelkym)|*.kelkym|"
                             u"Settings file (*.kelset)|*.kelset|Late (*.late)|*.late||");
    // Without a preferred type the first one listed gives the default extension.
    EXPECT_EQ(dialog.defaultExtension, Kel::String(u"early"));
    EXPECT_EQ(dialog.DefExt, u"early");
    EXPECT_EQ(dialog.chosenType, nullptr);

    // With nothing to list, the filter is just its closing bar and there is no default extension.
    FakeTypes none({});
    Quon::FileSaveAsDlg empty(nullptr, kSelections, &none, nullptr, Kel::String(u"rec"));
    EXPECT_EQ(empty.Filter, u"|");
    EXPECT_TRUE(empty.defaultExtension.IsEmpty());
}

TEST_F(SaveAsDialogTest, TheInitialNameTakesThePreferredTypesExtension)
{
    const struct {
        std::u16string given;
        const char16_t* shown;
    } cases[] = {
        {PathOf("sub/run.kelset"), u"run.kelkym"},  // another offered type's extension: replaced
        {PathOf("run.KELKYM"), u"run.KELKYM"},      // the default one already, in any case
        {u"run.notes", u"run.notes"},               // an extension no type has: kept
        {u".kelset", u".kelset"},                   // a leading dot makes no extension
        {u"plain", u"plain"},
    };
    for (const auto& c : cases) {
        // The preferred type is data, listed first. The filter index counts from 1.
        Quon::FileSaveAsDlg dialog(nullptr, kWholeDocuments, &types, &data, Kel::String(c.given.c_str()));
        EXPECT_EQ(dialog.initialName, Kel::String(c.shown)) << std::string(c.given.begin(), c.given.end());
        EXPECT_EQ(dialog.FileName, c.shown);
        EXPECT_EQ(dialog.FilterIndex, 1);
    }
    // The list starts at the preferred type.
    Quon::FileSaveAsDlg dialog(nullptr, kWholeDocuments, &types, &settings, Kel::String(PathOf("a/b.kelkym").c_str()));
    EXPECT_EQ(dialog.FileName, u"b.kelset");
    EXPECT_EQ(dialog.InitialDir, PathOf("a/"));
    EXPECT_EQ(dialog.FilterIndex, 2);
    EXPECT_EQ(dialog.chosenType, &settings);
}

TEST_F(SaveAsDialogTest, ChangingTheTypeRenamesOnlyNamesOfOfferedTypes)
{
    Quon::FileSaveAsDlg dialog(nullptr, kWholeDocuments, &types, &data, Kel::String(PathOf("run.kelkym").c_str()));
    SetCommonDialogAnswerer([&](TCommonDialog&) {
        EXPECT_EQ(dialog.GetSpec(), u"run.kelkym");
        dialog_test::Grab(dialog.GetRunningHandle(), "save-as");
        // The second filter is the settings type. The name's extension belongs to an offered type,
        // so it follows the change.
        dialog.SelectFilter(2);
        EXPECT_EQ(dialog.GetSpec(), u"run.kelset");
        EXPECT_EQ(dialog.DefExt, u"kelset");
        // No offered type has this extension, so the next filter change must leave the name alone.
        dialog.SetSpec(u"run.mine");
        dialog.SelectFilter(1);
        EXPECT_EQ(dialog.GetSpec(), u"run.mine");
        // Typed without an extension, so OK adds that of the type now selected, giving
        // final.kelkym.
        dialog.SetSpec(u"final");
        EXPECT_TRUE(dialog.ClickOk());
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    SetCommonDialogAnswerer({});
    // An unknown extension is no reason to add another: the name is taken as typed.
    EXPECT_EQ(dialog.fileName, Kel::String(PathOf("final.kelkym").c_str()));
    EXPECT_EQ(dialog.chosenType, &data);
}

TEST_F(SaveAsDialogTest, NoToTheOverwriteQuestionKeepsTheDialogOpenWithTheName)
{
    // Only the settings name exists on disk, so the question depends on the type change below
    // having renamed the file. The temporary stream is closed at the end of this statement.
    std::ofstream(Folder() / "there.kelset") << "x";
    MessageBoxes boxes;
    Quon::FileSaveAsDlg dialog(nullptr, kWholeDocuments, &types, &data, Kel::String(PathOf("there.kelkym").c_str()));
    SetCommonDialogAnswerer([&](TCommonDialog&) {
        dialog.SelectFilter(2);
        // The answer is set before each click because the question is asked inside ClickOk.
        boxes.answer = IDNO;
        EXPECT_FALSE(dialog.ClickOk());
        EXPECT_TRUE(dialog.IsRunning());
        EXPECT_EQ(dialog.GetSpec(), u"there.kelset");
        boxes.answer = IDYES;
        EXPECT_TRUE(dialog.ClickOk());
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    SetCommonDialogAnswerer({});
    // One question for each click on OK: the No isn't remembered for the second.
    ASSERT_EQ(boxes.shown.size(), 2u);
    const MessageBoxRequest& asked = boxes.shown[0];
    // Wrapped at 70 columns; without the breaks and blanks it is the question.
    std::u16string letters;
    // Counts the characters since the last line break. Blanks are dropped along with breaks, since
    // the wrapping may fall between any two words of the question.
    size_t lineLength = 0;
    for (char16_t c : asked.text) {
        lineLength = c == u'\n' ? 0 : lineLength + 1;
        EXPECT_LE(lineLength, 70u);
        if (c != u'\n' && c != u' ')
            letters += c;
    }
    EXPECT_NE(letters.find(u"alreadyexists"), std::u16string::npos);
    EXPECT_NE(asked.text.find(u"there.kelset"), std::u16string::npos);
    EXPECT_EQ(asked.caption, u"Save As");
    // The second button, No, is the default, so a hasty Enter doesn't overwrite the file.
    EXPECT_EQ(asked.style, UINT(MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION));
    EXPECT_EQ(dialog.fileName, Kel::String(PathOf("there.kelset").c_str()));
    EXPECT_EQ(dialog.chosenType, &settings);
}

TEST_F(SaveAsDialogTest, CancelKeepsTheGivenNameAndThePreferredType)
{
    Quon::FileSaveAsDlg dialog(nullptr, kWholeDocuments, &types, &settings, Kel::String(u"keep"));
    SetCommonDialogAnswerer([&](TCommonDialog& d) {
        // Moves away from the preferred type first, so the check below shows that a cancelled
        // choice isn't taken over.
        dialog.SelectFilter(1);
        d.ClickCancel();
    });
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
    SetCommonDialogAnswerer({});
    EXPECT_EQ(dialog.fileName, Kel::String(u"keep"));
    EXPECT_EQ(dialog.chosenType, &settings);
}

// A platform that cuts default extensions to three characters: the whole one is written back.
TEST_F(SaveAsDialogTest, AnExtensionCutToThreeCharactersGetsTheWholeDefaultExtensionBack)
{
    // Stands in for the platform's side of the OK click: it fills in the name and flags and calls
    // FileOk directly, without running a dialog.
    class Confirming final : public Quon::FileSaveAsDlg {
    public:
        using FileSaveAsDlg::FileSaveAsDlg;
        bool Confirm(const std::u16string& name, DWORD flags)
        {
            FileName = name;
            Flags = flags;
            return FileOk();
        }
    };
    Confirming dialog(nullptr, kWholeDocuments, &types, &data, Kel::String(u"run"));
    // Here kel is the first three characters of kelkym. It would fit kelset just as well, so the
    // default extension decides which one is written back.
    EXPECT_TRUE(dialog.Confirm(PathOf("run.kel"), dialog.Flags));
    EXPECT_EQ(dialog.FileName, PathOf("run.kelkym"));
    // A name the platform marked as of another extension is the user's choice.
    EXPECT_TRUE(dialog.Confirm(PathOf("run.kel"), dialog.Flags | OFN_EXTENSIONDIFFERENT));
    EXPECT_EQ(dialog.FileName, PathOf("run.kel"));
    // The previous call left the flag set in Flags, so it is masked out here. A name that already
    // has the whole extension stays as it is.
    EXPECT_TRUE(dialog.Confirm(PathOf("run.kelkym"), dialog.Flags & ~OFN_EXTENSIONDIFFERENT));
    EXPECT_EQ(dialog.FileName, PathOf("run.kelkym"));
}

}  // namespace
