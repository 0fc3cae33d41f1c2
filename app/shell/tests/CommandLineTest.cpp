// The command line's switches and files, the program's registration in the registry, and
// which templates take files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/shell/CommandLine.h"
#include "app/shell/Registration.h"
#include "app/shell/ScanOptions.h"
#include "hardware/driver/links/ScanOptions.h"
#include "app/shell/ViewClasses.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/com/CodePage.h"
#include "platform/kernel/ModulePath.h"
#include "platform/registry/Registry.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"
#include "platform/ui/docview/DocTemplate.h"

namespace {

namespace fs = std::filesystem;
using shell_test::BootLogCapture;
using shell_test::Narrow;

// Makes a command line as a process gets it, with the program's own path as the first word. That
// word starts with a slash but counts neither as a switch nor as a file.
CommandLine LineOf(std::vector<std::u16string> words)
{
    words.insert(words.begin(), u"/opt/kymar/kymar");
    return CommandLine(std::move(words));
}

TEST(CommandLine, SwitchesReachTheHardwareStartUpWithTheirLogLines)
{
    struct Case {
        std::u16string word;
        std::vector<std::u16string> lines; // boot-log lines, in order
        bool analysis;
        std::vector<std::u16string> units;
    };
    // Switches match in any case. A quoted unit name is kept with its quotes and in lower case, so
    // /"UnitA" is stored as "unita". A word that is not a known switch writes no log line and
    // changes nothing.
    const Case cases[] = {
        {u"/ANALYSIS", {u"  Analysis mode set"}, true, {}},
        {u"/NoScsi", {u"  Skip SCSI set"}, false, {}},
        {u"/nousb", {u"  Skip USB set"}, false, {}},
        {u"/\"UnitA\"", {u"  Matching specific Dravex \"UnitA\""}, false, {u"\"unita\""}},
        {u"/\"Unit A\"", {}, false, {}}, // cut at the blank: /"Unit is no quoted name
        {u"/\"", {}, false, {}},
        {u"/whatever", {}, false, {}},
        {u"/home/user/a.kelkym", {}, false, {}}, // a path, not a switch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.word));
        // The scan options are shared by the whole process, so each case starts by clearing what
        // the one before it set.
        ResetScanOptions();
        // Must be in place before the switches are applied, or their log lines would be missed.
        BootLogCapture log;
        ApplyCommandLineSwitches(LineOf({c.word}));
        EXPECT_EQ(log.Lines(), c.lines);
        EXPECT_EQ(IsAnalysisMode(), c.analysis);
        std::vector<std::u16string> units;
        for (const Kel::String& unit : GetScanOptions().specificUnits)
            units.emplace_back(unit.View());
        EXPECT_EQ(units, c.units);
    }
    // A later scan switch undoes analysis mode.
    ResetScanOptions();
    // The words are applied from left to right: /SCSI comes last and clears the skip that /noscsi
    // set.
    ApplyCommandLineSwitches(LineOf({u"/analysis", u"/noscsi", u"/SCSI"}));
    EXPECT_FALSE(IsAnalysisMode());
    EXPECT_FALSE(GetScanOptions().Skips(ScanOptions::kSkipScsi));
    // Leaves the shared options cleared for the tests that run after this one.
    ResetScanOptions();
}

TEST(CommandLine, FilesAreTheWordsThatAreNoSwitchOrRegistrarOption)
{
    const CommandLine line = LineOf({u"/analysis", u"a.kelkym", u"-Embedding", u"/RegServer", u"/home/x/b.kelkym",
                                     u"/\"Unit A\"", u"with blank.kelkym"});
    // A leading slash alone does not make a switch: /home/x/b.kelkym is a file. The other two
    // files are a.kelkym and the name with a blank in it.
    EXPECT_EQ(line.CountFileArguments(), 3);
    EXPECT_EQ(line.FileArguments(), (std::vector<std::u16string>{u"a.kelkym", u"/home/x/b.kelkym", u"with blank.kelkym"}));
    // Words containing a blank are put in quotes when the line is joined again. Quotes already
    // inside a word are not escaped, so /"Unit A" simply gets another pair round it.
    EXPECT_EQ(line.Text(), u"/opt/kymar/kymar /analysis a.kelkym -Embedding /RegServer /home/x/b.kelkym "
                           u"\"/\"Unit A\"\" \"with blank.kelkym\"");
}

TEST(CommandLine, TheFileWalkHandsOnAbsolutePathsAsStoredAndReportsMissingOnes)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    std::ofstream(folder.Path() / "Trace.kelkym") << "x";
    const std::u16string dir = Utf8ToUtf16(folder.Path().string());
    // The current folder belongs to the whole process. It is changed so that relative names are
    // looked up in the temporary folder, and put back before the checks.
    const fs::path before = fs::current_path();
    fs::current_path(folder.Path());
    std::vector<std::u16string> handed;
    std::vector<std::u16string> missing;
    // The file is named twice, once as a relative name in other case and once by its full path.
    // Both must reach the first function as the same absolute path, spelled as on disk.
    const int count = ForEachCommandLineFile(
        LineOf({u"trace.KELKYM", dir + u"/Trace.kelkym", u"gone.kelkym", u"/analysis"}),
        [&](const std::u16string& path) {
            handed.push_back(path);
            return handed.size() == 1; // the second is refused
        },
        [&](const std::u16string& path) { missing.push_back(path); });
    fs::current_path(before);
    // The count is of files the function accepted. The second was handed on but refused, so two
    // calls give a count of 1.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(handed, (std::vector<std::u16string>{dir + u"/Trace.kelkym", dir + u"/Trace.kelkym"}));
    // A missing file is reported as it was typed, not as an absolute path. The refused file is not
    // reported here, since it does exist.
    EXPECT_EQ(missing, (std::vector<std::u16string>{u"gone.kelkym"}));
}

TEST(Registration, TheRegistrarReadsItsOptionsInAnyCase)
{
    // Options may begin with a dash or a slash, and their case does not matter.
    const Kymar::TRegistrar registrar(Kymar::ApplicationRegistration(),
                                      LineOf({u"-regserver", u"/EMBEDDING", u"a.kelkym"}), nullptr);
    EXPECT_TRUE(registrar.IsOptionSet(Kymar::TRegistrar::RegServer));
    EXPECT_TRUE(registrar.IsOptionSet(Kymar::TRegistrar::Embedding));
    EXPECT_FALSE(registrar.IsOptionSet(Kymar::TRegistrar::UnregServer | Kymar::TRegistrar::TypeLib));
}

TEST(Registration, TheServerIsRegisteredForThisProgramAndRemovedAgain)
{
    TempFolder config;
    ASSERT_TRUE(config.Made());
    // Points the configuration folder at a temporary one for the length of the test, so that the
    // registration stays out of the user's own settings.
    ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    // The three registrations are linked into one list through head. The module is made after them
    // and given that list, which is how one RegisterServer call covers the application and both
    // document types.
    Kymar::TRegLink* head = nullptr;
    Kymar::TRegLink application(Kymar::ApplicationRegistration(), head);
    Kymar::TRegLink recording(Kymar::RecordingDocumentRegistration(), head);
    Kymar::TRegLink settings(Kymar::SettingsDocumentRegistration(), head);
    Kymar::ComModule module(Kymar::kTypeLibraryId, head);
    const std::u16string program = u"/opt/kymar/kymar";
    EXPECT_FALSE(Kymar::TypeLibraryRegisteredFor(program));
    ASSERT_EQ(module.RegisterServer(program), S_OK);
    EXPECT_TRUE(Kymar::TypeLibraryRegisteredFor(program));
    // The check compares the registered program path with the one given, so being registered for
    // some other path does not count.
    EXPECT_FALSE(Kymar::TypeLibraryRegisteredFor(u"/elsewhere/kymar")) << "a moved program registers again";

    struct Entry {
        const char16_t* key;
        std::u16string value;
    };
    // One value from each kind of entry: server path, current version, class ids, file extensions
    // and icon. In the icon entry, a negative number after the comma is a resource id, not a
    // position in the file.
    const Entry entries[] = {
        {u"CLSID\\{B87512A3-5FA9-4B69-9833-F2F57CE9F799}\\LocalServer32", program},
        {u"KelKymar.Application\\CurVer", u"KelKymar.Application.1"},
        {u"KelKymar.Document.1\\CLSID", u"{84E2F6BA-3A5A-45E7-B5D4-9B365EC52C17}"},
        {u".kelkym", u"KelKymar.Document.1"},
        {u".kelset", u"KelKymar.Settings.1"},
        {u"KelKymar.Document.1\\DefaultIcon", program + u",-1003"},
        {u"KelKymar.Settings.1", u"Kymar settings file"},
    };
    for (const Entry& entry : entries) {
        std::u16string value;
        EXPECT_TRUE(registry::QueryString(HKEY_CLASSES_ROOT, entry.key, nullptr, value)) << Narrow(entry.key);
        EXPECT_EQ(value, entry.value) << Narrow(entry.key);
    }
    // Another program's association of an extension stays.
    registry::SetString(HKEY_CLASSES_ROOT, u".kelset", nullptr, u"Other.Program");
    // Removal takes away the program's own entries but compares an extension's value first, so
    // .kelkym goes and .kelset, now pointing elsewhere, remains.
    ASSERT_EQ(module.UnregisterServer(), S_OK);
    std::u16string value;
    EXPECT_FALSE(registry::QueryString(HKEY_CLASSES_ROOT, entries[0].key, nullptr, value));
    EXPECT_FALSE(registry::QueryString(HKEY_CLASSES_ROOT, u".kelkym", nullptr, value));
    EXPECT_TRUE(registry::QueryString(HKEY_CLASSES_ROOT, u".kelset", nullptr, value));
    EXPECT_FALSE(Kymar::TypeLibraryRegisteredFor(program));
}

// The smallest template that can be made. Its functions return null because the tests look only at
// the extension and the flags.
class PlainTemplate final : public TDocTemplate {
public:
    PlainTemplate(const char16_t* ext, DWORD flags) : TDocTemplate(u"plain", u"*.*", nullptr, ext, flags, nullptr, false)
    {
    }
    TDocument* ConstructDoc(TDocument*) override { return nullptr; }
    TView* ConstructView(TDocument&) override { return nullptr; }
    TDocument* IsMyKindOfDoc(TDocument&) override { return nullptr; }
    TView* IsMyKindOfView(TView&) override { return nullptr; }
    const char16_t* GetViewName() override { return u"plain"; }
};

TEST(ViewClasses, OnlyAHiddenTemplateWithoutExtensionTakesNoFiles)
{
    EXPECT_FALSE(TemplateAcceptsFiles(nullptr));
    // Both conditions are needed to refuse files: the template is hidden and its extension is
    // empty. The next two cases each change one of them.
    EXPECT_FALSE(TemplateAcceptsFiles(std::make_unique<PlainTemplate>(u"", dtHidden).get()));
    EXPECT_TRUE(TemplateAcceptsFiles(std::make_unique<PlainTemplate>(u"kelkym", dtHidden).get()));
    EXPECT_TRUE(TemplateAcceptsFiles(std::make_unique<PlainTemplate>(u"", dtAutoOpen).get()));
}

TEST(ViewClasses, AViewClassNamesItsViewAndMakesViewsThroughItsPart)
{
    // The view class's inner half comes from the framework of the run tree.
    kernel::SetProgramFolderOverride(u"" KYMAR_DIST_DIR "/");
    int made = 0;
    // The part describes the view class: its name, class id and command mask are what the class
    // must report below, and the function stands in for real view creation.
    ViewClassPart part{Kel::String(u"Zoom view"), 0x7E010001, 9, 0x201,
                       [&](IDocViewClass*, IDocument*, IDocView2** view) {
                           ++made;
                           *view = nullptr;
                           // An unusual success code, so that the test can tell the part's own
                           // result from one made up by the view class.
                           return S_FALSE;
                       },
                       {}};
    Kel::COMPtr<IDocViewClass> viewClass(static_cast<IDocViewClass*>(new HostViewClass(part)));
    TQuonId id = 0;
    ASSERT_EQ(viewClass->GetClassId(&id), S_OK);
    EXPECT_EQ(id, 0x7E010001u);
    ULONG mask = 0;
    viewClass->GetStandardCommandMask(&mask);
    EXPECT_EQ(mask, 9u);
    const GUID* category = nullptr;
    viewClass->GetCategory(&category);
    ASSERT_TRUE(category);
    EXPECT_EQ(*category, Quon::kViewClassCategory);
    Kel::COMPtr<IEnumInterface> interfaces;
    ASSERT_EQ(viewClass->EnumInterfaces(interfaces.ClearForOutput()), S_OK);
    // The first interface listed must be the one that marks a view of the framework.
    IID listed{};
    ULONG fetched = 0;
    ASSERT_EQ(interfaces->Next(1, &listed, &fetched), S_OK);
    EXPECT_EQ(listed, Quon::kOwlViewInterfaceIid);
    IDocView2* view = nullptr;
    EXPECT_EQ(viewClass->CreateView(nullptr, &view), S_FALSE);
    // Together with S_FALSE above, this shows that CreateView called the part's function once and
    // passed its result on.
    EXPECT_EQ(made, 1);

    // An empty part has no creating function, and CreateView must report that instead of calling
    // it.
    Kel::COMPtr<IDocViewClass> without(static_cast<IDocViewClass*>(new HostViewClass(ViewClassPart{})));
    EXPECT_EQ(without->CreateView(nullptr, &view), E_NOTIMPL) << "no view code yet: no view";

    // This part has no fixed class id but a function that supplies one, and GetClassId must return
    // that function's value.
    const ViewClassPart later{.name = Kel::String(u"Recording window"),
                              .createView = nullptr,
                              .classIdOf = [] { return TQuonId(0x7E010002); }};
    Kel::COMPtr<IDocViewClass> asked(static_cast<IDocViewClass*>(new HostViewClass(later)));
    ASSERT_EQ(asked->GetClassId(&id), S_OK);
    EXPECT_EQ(id, 0x7E010002u) << "a dynamic class id is asked for when the view class is made";
}

} // namespace
