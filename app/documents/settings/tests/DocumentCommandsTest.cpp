/*
 * Builds the document class's command table against substituted settings services and compares the
 * commands found in the registry with expected rows, menu texts and flags. The fixture installs
 * its services before a test and restores the previous ones afterwards; BuildTable creates the
 * class, loads the default settings, builds the table and reads the commands back in creation
 * order. Tests steer the result by changing the unit state, unit count or common-controls version
 * before they call BuildTable. A test that builds several tables releases the class between them,
 * because the fixture tracks a single one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/documents/settings/DocumentClass.h"
#include "app/documents/settings/tests/SettingsTestFramework.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/commands/MenuModel.h"
#include "platform/resource/Resource.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace Kymar;
using Kel::String;

// What the unit settings of the default settings answer, and what they were asked.
struct UnitState {
    int32_t channels = 0;
    // Read and written through GetOption and SetOption, so after a build it shows the value the
    // table builder left behind.
    int32_t stimulatorOption = 0;
    String stimulatorText{u"Stimulator"};
    String panelText;
    // Gains one entry per menu text request, holding the stimulator option at that moment. This is
    // how a test can see a temporary change that has been undone by the time the build returns.
    std::vector<int32_t> optionWhileAsked;
};

// Unit settings that keep no data of their own. They answer from a UnitState the test holds, so
// the test can prepare the answers before a build and inspect the effects after it, without access
// to the object the document class owns.
class MenuUnitSettings final : public UnitSettingsObject {
public:
    explicit MenuUnitSettings(UnitState& state) : m_state(state) {}
    // The copy refers to the same UnitState, so an option set or a text requested through a copy
    // is visible to the test as well.
    std::unique_ptr<UnitSettingsObject> CreateCopy() const override { return std::make_unique<MenuUnitSettings>(m_state); }
    void DropNonCopiedData() override {}
    HRESULT SaveSettingsToStorage(IStorage*) override { return S_OK; }
    HRESULT LoadSettingsFromStorage(IStorage*) override { return S_OK; }
    bool LoadSettingsFromStream(IBinInStream*) override { return true; }
    bool IsModified() const override { return false; }
    void SetModified(bool) override {}
    void ResetSettings() override {}
    void SetUpForUnit() override {}
    void AttachHardware(IUnknown*) override {}
    bool HasComputedInputSettings() const override { return false; }
    int32_t ChannelCount() const override { return m_state.channels; }
    int32_t GetOption(int32_t code) const override { return code == kStimulatorOption ? m_state.stimulatorOption : 0; }
    void SetOption(int32_t code, int32_t value) override
    {
        if (code == kStimulatorOption)
            m_state.stimulatorOption = value;
    }
    String GetCommandMenuText(TQuonId command) const override
    {
        // Allowed in a const method because m_state is a reference: constness covers the
        // reference, not the object it refers to.
        m_state.optionWhileAsked.push_back(m_state.stimulatorOption);
        if (command == 0x80150016)
            return m_state.stimulatorText;
        // An empty panel text stands for a unit that gives the panel no name; other commands get
        // an empty text too.
        return command == 0x80150018 ? m_state.panelText : String();
    }

private:
    // Not owned. The state sits in the fixture's services and has to outlive every settings object
    // made from it.
    UnitState& m_state;
};

class CommandServices final : public SettingsServices {
public:
    UnitState unit;
    // With one unit the table has no unit choice command, which is what PartTable expects.
    int32_t units = 1;
    // Major version in the high word, minor in the low one: 0x60000 is 6.0.
    uint32_t commonControls = 0x60000;
    // Answers for both the program folder and the user's configuration folder; SetUp points it at
    // the temporary folder.
    String folder;

    std::unique_ptr<UnitSettingsObject> NewUnitSettings(IUnknown*) override
    {
        return std::make_unique<MenuUnitSettings>(unit);
    }
    int32_t UnitCount() override { return units; }
    uint32_t CommonControlsVersion() override { return commonControls; }
    // No default settings files: the defaults are new ones with the unit settings above.
    String ProgramFolder() override { return folder; }
    String UserConfigurationFolder() override { return folder; }
};

// One command as the test reads it back.
struct Built {
    // Carries no reference of its own, so it is valid only while the registry keeps the command.
    IQuonCommand* command;
    TQuonId id;
    std::u16string path;
    std::u16string menuText;
    std::u16string statusText;
    std::u16string toolTip;
    KeyCombination key;
    ULONG flags;
    std::u16string toolbarName;
    std::u16string toolbarKey;
    // True only when the command's call succeeds and also yields a handle that is not null; the
    // same holds for the second bitmap.
    bool bitmap;
    bool secondBitmap;
};

// Expected paths are written in readable form and brought to the form in which the commands' own
// paths are compared.
std::u16string Normalised(const char16_t* path) { return Quon::NormaliseMenuPath(String(path)).ToU16String(); }

// The English label the Part derives a menu text from: the last segment of the path (the
// one before a final '|'), without its group key.
std::u16string LabelOf(std::u16string path)
{
    // The closing bar has to go first, or the last segment of a submenu header would be empty:
    // "Commands|Set Marker|" gives "Set Marker". An entry such as "Setup|Stimulator^STIMULATOR_10"
    // gives "Stimulator", and a path without bar or group key comes back whole.
    if (!path.empty() && path.back() == u'|')
        path.pop_back();
    path = path.substr(path.rfind(u'|') == std::u16string::npos ? 0 : path.rfind(u'|') + 1);
    return path.substr(0, path.find(u'^'));
}

// Expected texts are read from the program's string resources by id, so a row needs only a number
// and not a copy of the wording.
std::u16string Text(UINT id) { return resource::LoadText(resource::ProgramModule(), id); }

class DocumentCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { settings_test::UseSettingsFramework(); }

    void SetUp() override
    {
        m_services.folder = String(std::u16string_view(m_folder.PathOf("")));
        // The previous services are kept so that TearDown can put them back for whatever runs next
        // in the process.
        m_previous = SetSettingsServices(&m_services);
    }
    void TearDown() override
    {
        // The class goes before the services do, since the unit settings it may still hold refer
        // to state inside m_services. A test that has already released its class leaves null here.
        if (m_class)
            m_class->Release();
        SetSettingsServices(m_previous);
    }

    // A document class of its own, built as start-up builds it: default settings, then the
    // table. Its commands in the order they were made.
    std::vector<Built> BuildTable()
    {
        // Overwrites m_class without releasing it, so a caller that builds again must first
        // release the class and clear the pointer.
        m_class = new KymarDocumentClass;
        m_class->AddRef();
        // Has to precede BuildMenuTable: the channel count and the stimulator texts in the table
        // come from the unit settings that the default settings hold.
        m_class->LoadDefaultSettings();
        m_class->BuildMenuTable();
        return Commands();
    }

    std::vector<Built> Commands() const
    {
        std::vector<Quon::CommandImpl*> own;
        Kel::COMPtr<IQuonEnumCommand> commands;
        // The enumeration covers the whole registry, so commands of other owners turn up too and
        // are filtered out below. If it fails, the null check in the loop condition leaves the
        // result empty.
        EXPECT_EQ(GetCommandRegistry()->EnumCommands(nullptr, commands.ClearForOutput()), S_OK);
        // An object with several COM bases can have a different IUnknown address for each, so the
        // comparison needs the address taken through ICustomDocClass, the one expected from
        // ContextOwner.
        const IUnknown* owner = static_cast<ICustomDocClass*>(m_class);
        IQuonCommand* command = nullptr;
        while (commands && commands->Next(1, &command, nullptr) == S_OK) {
            // A command of another implementation gives null here and is skipped.
            auto* made = dynamic_cast<Quon::CommandImpl*>(command);
            if (made && made->ContextOwner() == owner)
                own.push_back(made);
            command->Release(); // the group keeps them
        }
        // Sequence numbers restore the order of creation, so the row comparison does not depend on
        // the order in which the registry enumerates.
        std::sort(own.begin(), own.end(), [](auto* a, auto* b) { return a->Sequence() < b->Sequence(); });
        std::vector<Built> built;
        for (Quon::CommandImpl* made : own) {
            Built b{made, made->Id(), made->Path().ToU16String(), {}, made->StatusText().ToU16String(),
                    made->ToolTip().ToU16String(), {}, 0, {}, {}, false, false};
            String text;
            made->GetMenuText(text.OutArg());
            b.menuText = text.ToU16String();
            // Starts at zero so that a command that writes no key reads back as the empty
            // combination.
            ULONG packed = 0;
            made->GetKey(&packed);
            b.key = KeyCombination::FromPacked(packed);
            made->GetFlags(&b.flags);
            // Requested only because the call returns it with the toolbar name and key; the bitmap
            // flags below come from GetBitmap.
            CommandBitmapHandle image = nullptr;
            String name, place;
            made->GetToolbarInfo(&image, name.OutArg(), place.OutArg());
            b.toolbarName = name.ToU16String();
            b.toolbarKey = place.ToU16String();
            CommandBitmapHandle bitmap = nullptr;
            b.bitmap = SUCCEEDED(made->GetBitmap(Quon::kFirstBitmap, &bitmap)) && bitmap;
            // Cleared so that a call that succeeds without writing a handle cannot pass off the
            // first bitmap as the second.
            bitmap = nullptr;
            b.secondBitmap = SUCCEEDED(made->GetBitmap(Quon::kSecondBitmap, &bitmap)) && bitmap;
            built.push_back(std::move(b));
        }
        return built;
    }

    // Returns a pointer into the given vector, or null, so the vector must outlive it. Anchors and
    // separators share id 0, so only other ids identify one command.
    static const Built* Find(const std::vector<Built>& built, TQuonId id)
    {
        auto found = std::find_if(built.begin(), built.end(), [id](const Built& b) { return b.id == id; });
        return found == built.end() ? nullptr : &*found;
    }

    TempFolder m_folder;
    CommandServices m_services;
    SettingsServices* m_previous = nullptr;
    KymarDocumentClass* m_class = nullptr;
};

constexpr uint32_t kCtrl = 9;       // control, virtual key
// The control value 9 plus 4 for shift.
constexpr uint32_t kCtrlShift = 13; // control and shift, virtual key

// One expected row. Its position counts too, since the table is compared index by index.
struct Expected {
    TQuonId id;
    const char16_t* path; // a group anchor's toolbar key
    // First of three consecutive string ids: 4128 means menu text 4128, status text 4129 and tool
    // tip 4130. Zero marks a row without texts of its own: an anchor, a separator or a meter
    // channel.
    UINT texts;
    KeyCombination key;
    ULONG flags;
    const char16_t* toolbarKey = u"";
    bool bitmap = false;
};

// One unit without channels: 16 meter commands, no unit choice.
std::vector<Expected> PartTable()
{
    // Rows with id 0 are of two kinds: flags 0x38 mark a toolbar group anchor, whose second column
    // is a toolbar key, and flags 0 mark a menu separator. Moving a row here changes the expected
    // order of creation.
    std::vector<Expected> rows = {
        {0, u"FILE", 0, {}, 0x38},
        {0, u"VIEWS", 0, {}, 0x38},
        {0, u"MINIWIN", 0, {}, 0x38},
        {0, u"GOTO", 0, {}, 0x38},
        {0, u"COMMANDS", 0, {}, 0x38},
        {0x80150001, u"File|Append^CREATE_3", 4128, {}, 2},
        {0x80150000, u"File|Save Selection^SAVE_3", 4208, {}, 2},
        {0x80170000, u"File|Print...^PRINT_30", 4352, {'P', kCtrl}, 0xA, u"FILE_40", true},
        {0x80170001, u"File|Print Preview^PRINT_20", 4240, {}, 2},
        {0x80170002, u"File|Page Setup^PRINT_10", 4368, {}, 2},
        {0x800E0000, u"Edit|Undo^UNDO", 4400, {'Z', kCtrl}, 2},
        {0x800E0001, u"Edit|Redo^UNDO", 4416, {'Z', kCtrlShift}, 2},
        {0, u"Edit|-", 0, {}, 0},
        {0x80170003, u"Edit|Cut Kymar Data^DATA", 4432, {'X', kCtrl}, 2},
        {0x80170004, u"Edit|Copy Kymar Data^DATA", 4448, {'C', kCtrl}, 2},
        {0x80170005, u"Edit|Paste^DATA", 4464, {'V', kCtrl}, 2},
        {0x80170006, u"Edit|Paste at End^DATA", 4480, {'V', kCtrlShift}, 2},
        {0x80170007, u"Edit|Clear^DATA", 4624, {0x2E, 1}, 2},
        {0x80170008, u"Edit|Select All^DATA", 4656, {'A', kCtrl}, 2},
        {0x8015000C, u"Edit|Clear Channel^CHANNEL", 4640, {}, 2},
        {0x8015000D, u"Edit|Default Settings^PREFERENCES_10", 4752, {}, 2},
        {0x8015000E, u"Edit|Preferences|Menus", 4720, {}, 2},
        {0x8015000F, u"Edit|Preferences|Controls", 4736, {}, 2},
        {0x80150010, u"Edit|Preferences|Cursor", 4704, {}, 2},
        {0x80150011, u"Edit|Preferences|External Trigger Options", 6512, {}, 2},
        {0x80150012, u"Setup|Display Settings^SETTINGS_0", 4864, {}, 2},
        {0x80150013, u"Setup|Channel Settings^SETTINGS_1", 4880, {'Y', kCtrl}, 2},
        {0x80150244, u"Setup|Timed Add to Data Pad", 6784, {}, 2},
        {0x80150014, u"Setup|Trigger^TRIGGER_0", 4896, {}, 2},
        {0x80150015, u"Setup|Zero All Inputs^TRIGGER_1", 4912, {}, 2},
        {0x8015024A, u"Setup|DC Restore All Inputs^TRIGGER_1", 4928, {}, 2},
        // The unit settings name the stimulator "Stimulator" and give the panel no name.
        {0x80150016, u"Setup|Stimulator^STIMULATOR_10", 6752, {}, 2},
        {0x80150018, u"Setup|Stimulator Panel^STIMULATOR", 4976, {}, 2},
        {0x8015023D, u"Commands^CONTAINER_20|", 4032, {}, 2},
        {0x8015001A, u"Commands|Add Comment", 5120, {'K', kCtrl}, 2},
        {0x80150242, u"Commands|Set Marker|", 6432, {}, 2},
        {0x8015001B, u"Commands|Set Marker|Minimum Point", 6448, {}, 2},
        {0x8015001C, u"Commands|Set Marker|Maximum Point", 6464, {}, 2},
        {0x8015001D, u"Commands|Set Marker|First Point", 6480, {}, 2},
        {0x8015001E, u"Commands|Set Marker|Last Point", 6496, {}, 2},
        {0, u"Commands|-", 0, {}, 0},
        {0x8015001F, u"Commands|Add to Data Pad", 5152, {'D', kCtrl}, 2},
        {0x80150245, u"Commands|Multiple Add to Data Pad", 5184, {}, 2},
        {0, u"Commands|-", 0, {}, 0},
        {0x80150020, u"Commands|Go to Start of Data", 6224, {0x25, kCtrl}, 0xA, u"GOTO", true},
        {0x80150021, u"Commands|Go to End of Data", 6240, {0x27, kCtrl}, 0xA, u"GOTO", true},
        {0, u"Commands|-", 0, {}, 0},
        {0x80170009, u"Commands|Auto Scale", 6720, {'U', kCtrl}, 0xA, u"COMMANDS", true},
        {0, u"Commands|-", 0, {}, 0},
        {0x80150246, u"Commands|Set Selection", 6245, {'J', kCtrl}, 2},
        {0x80150022, u"Commands|Find", 6256, {'F', kCtrl}, 2},
        {0x80150023, u"Commands|Find Next", 6272, {0x72, kCtrl}, 2},
        {0x80150024, u"Window|Kymar View^VIEWS_-10", 5264, {}, 0xA, u"VIEWS", true},
        {0x80150025, u"Window|Zoom View^VIEWS_-9", 5376, {}, 0xA, u"VIEWS", true},
        {0x80150027, u"Window|Comments^VIEWS_-7", 5408, {'L', kCtrl}, 2},
        {0x80150028, u"Window|Data Pad^VIEWS_-6", 5440, {}, 0xA, u"VIEWS_20", true},
        {0x8015012A, u"Window|DVM^DVM|", 6704, {}, 2},
        {0x8015012B, u"Window|DVM^DVM|Time", 5216, {}, 2},
        {0x8015012C, u"Window|DVM^DVM|Date", 5232, {}, 2},
    };
    // Rows hold bare pointers to their paths, so these composed strings must outlive the returned
    // vector; being static, they do. The vector is complete before the first c_str call, so no
    // later growth can move the characters.
    static const std::vector<std::u16string> meterPaths = [] {
        std::vector<std::u16string> paths;
        for (int i = 1; i <= 16; ++i)
            paths.push_back(u"Window|DVM^DVM|Channel " + String(std::to_string(i).c_str()).ToU16String());
        return paths;
    }();
    // Channel 1 gets 0x8015012D, directly after the Date entry, and channel 16 gets 0x8015013C.
    for (int i = 1; i <= 16; ++i)
        rows.push_back({0x8015012C + TQuonId(i), meterPaths[size_t(i - 1)].c_str(), 0, {}, 0xA});
    // Kept apart from the first list because the meter rows have to stand between the two.
    const std::vector<Expected> rest = {
        {0x8015022E, u"Window|New Data Pad Miniwindow^DVM", 6528, {}, 8, u"MINIWIN", true},
        {0x80150247, u"", 6816, {}, 0x588, u"STARTSTOP", true},
        {0x8015023E, u"Macro^CONTAINER_30|", 4048, {}, 2},
        {0x8015022F, u"Macro|Start Recording", 5520, {'R', kCtrl}, 2},
        {0, u"Macro|-", 0, {}, 0},
        {0x80150241, u"Macro|Macro Commands|", 5648, {}, 2},
        {0x80150231, u"Macro|Macro Commands|Wait...", 5680, {}, 2},
        {0x80150232, u"Macro|Macro Commands|Play Sound...", 5696, {}, 2},
        {0x80150233, u"Macro|Macro Commands|Message...", 5712, {}, 2},
        {0x80150238, u"Macro|Macro Commands|Repeat While In Block", 5904, {}, 2},
        {0x80150248, u"Macro|Macro Commands|Repeat While In Selection", 6032, {}, 2},
        {0x80150234, u"Macro|Macro Commands|Repeat Select Every...", 5728, {}, 2},
        {0x80150235, u"Macro|Macro Commands|Repeat Select Each Block", 5744, {}, 2},
        {0x80150236, u"Macro|Macro Commands|Begin Repeat...", 5760, {}, 2},
        {0x80150237, u"Macro|Macro Commands|End Repeat", 5776, {}, 2},
        {0x80150239, u"Macro|Macro Commands|Wait While Sampling", 5920, {}, 2},
        {0x8015023A, u"Macro|Macro Commands|Stop Sampling", 5936, {}, 2},
        {0, u"Macro|-", 0, {}, 0},
        {0x80150249, u"Macro|Import Macros", 6896, {}, 2},
        {0x80150230, u"Macro|Delete Macro...", 5632, {}, 2},
        {0, u"Macro|-", 0, {}, 0},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

TEST_F(DocumentCommands, EveryRowMatchesTheTableInOrder)
{
    const std::vector<Built> built = BuildTable();
    const std::vector<Expected> rows = PartTable();
    // Must be fatal: the loop indexes both vectors with the same counter.
    ASSERT_EQ(built.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Expected& row = rows[i];
        const Built& b = built[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " id 0x" << std::hex << row.id);
        EXPECT_EQ(b.id, row.id);
        // The id alone cannot tell an anchor from a separator, so the flags decide. For an anchor
        // the second column is compared with the toolbar key, and the menu path is expected to be
        // empty.
        const bool anchor = row.id == 0 && row.flags == 0x38;
        const std::u16string path = anchor ? u"" : row.path;
        EXPECT_EQ(b.path, Normalised(path.c_str()));
        // The command model marks a submenu header always enabled.
        const ULONG headerFlag = !path.empty() && path.back() == u'|' ? Quon::kCommandAlwaysEnabled : 0;
        EXPECT_EQ(b.flags, row.flags | headerFlag);
        EXPECT_EQ(b.key, row.key);
        EXPECT_EQ(b.toolbarKey, anchor ? std::u16string(row.path) : std::u16string(row.toolbarKey));
        EXPECT_EQ(b.bitmap, row.bitmap);
        if (row.texts != 0) {
            EXPECT_EQ(b.menuText, Text(row.texts));
            EXPECT_EQ(b.statusText, Text(row.texts + 1));
            EXPECT_EQ(b.toolTip, Text(row.texts + 2));
            // Without these two checks a missing resource could go unnoticed, as an empty expected
            // text would equal an empty actual one.
            EXPECT_FALSE(b.statusText.empty());
            EXPECT_FALSE(b.toolTip.empty());
            // The start/stop button has texts but no menu path to derive a label from.
            if (!path.empty()) {
                EXPECT_EQ(b.menuText, LabelOf(path));
            }
        } else if (row.id != 0) {
            EXPECT_EQ(b.menuText, LabelOf(path)); // a meter channel
            // The meter channels share this one status text and have no tool tip.
            EXPECT_EQ(b.statusText, Text(9749));
            EXPECT_TRUE(b.toolTip.empty());
        }
    }
    // Checked separately, because the expected rows have no columns for the toolbar name or the
    // second bitmap, and its menu text could not be compared with a path.
    const Built* startStop = Find(built, 0x80150247);
    ASSERT_TRUE(startStop);
    EXPECT_EQ(startStop->toolbarName, u"StartStopToolbar");
    EXPECT_EQ(startStop->menuText, u"Start");
    EXPECT_TRUE(startStop->secondBitmap);
}

TEST_F(DocumentCommands, UnitChoiceOnlyWithTwoOrMoreUnitsAndThenLast)
{
    // Covers both sides of the boundary: 0 and 1 units give no choice command, 2 and 3 give one.
    for (int32_t units : {0, 1, 2, 3}) {
        SCOPED_TRACE(units);
        m_services.units = units;
        const std::vector<Built> built = BuildTable();
        const bool choice = !built.empty() && built.back().id == 0x80150019;
        EXPECT_EQ(choice, units > 1);
        // Searches the whole table as well, so a choice command that appears anywhere but at the
        // end also fails the test.
        EXPECT_EQ(Find(built, 0x80150019) != nullptr, units > 1);
        if (choice) {
            EXPECT_EQ(built.back().path, Normalised(u"Setup|Select Dravex...^DRAVEX"));
            EXPECT_EQ(built.back().menuText, u"Select Dravex...");
        }
        m_class->Release();
        // Cleared so that TearDown does not release the same class a second time.
        m_class = nullptr;
    }
}

TEST_F(DocumentCommands, OneMeterCommandPerChannelOfTheUnit)
{
    struct Case {
        int32_t channels;
        TQuonId last;
    };
    // No channels give 16; ids past 256 channels would be other commands' ids.
    for (const Case& c : {Case{4, 0x80150130}, Case{0, 0x8015013C}, Case{-3, 0x8015013C}, Case{300, 0x8015022C}}) {
        SCOPED_TRACE(c.channels);
        m_services.unit.channels = c.channels;
        const std::vector<Built> built = BuildTable();
        std::vector<TQuonId> ids;
        // The range runs one id past the 256th channel, so a 257th command would be collected and
        // fail the checks. It stops before 0x8015022E, the data pad miniwindow command, which is
        // in the table whatever the channel count.
        for (const Built& b : built)
            if (b.id >= 0x8015012D && b.id <= 0x8015022D)
                ids.push_back(b.id);
        // Fatal, because front and back need at least one element.
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.front(), 0x8015012Du);
        EXPECT_EQ(ids.back(), c.last);
        // Together with the first and last ids, the count reveals a gap or a duplicate: 4 channels
        // must give exactly 4 ids.
        EXPECT_EQ(ids.size(), size_t(c.last - 0x8015012C));
        // The smallest count tried is 4, so the fourth channel exists in each case.
        const Built* fourth = Find(built, 0x80150130);
        ASSERT_TRUE(fourth);
        EXPECT_EQ(fourth->path, Normalised(u"Window|DVM^DVM|Channel 4"));
        EXPECT_EQ(fourth->menuText, u"Channel 4");
        EXPECT_EQ(Find(built, c.last + 1), nullptr);
        m_class->Release();
        m_class = nullptr;
    }
}

TEST_F(DocumentCommands, StimulatorEntriesTakeTheUnitsTextsAndTheOptionIsRestored)
{
    m_services.unit.stimulatorText = String(u"Isolated Stimulator");
    m_services.unit.panelText = String(u"Isolated Stimulator Panel");
    struct Case {
        int32_t before;
        int32_t after;
    };
    // Only 1 comes back as it was; 2 and -1 end up as 0, so the builder restores the option as on
    // or off and not as the exact number.
    for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{2, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.before);
        m_services.unit.stimulatorOption = c.before;
        // The record lives in the fixture and would otherwise still hold the requests of the
        // previous case.
        m_services.unit.optionWhileAsked.clear();
        const std::vector<Built> built = BuildTable();
        EXPECT_EQ(m_services.unit.stimulatorOption, c.after);
        // The texts are those of the stimulator with the option off.
        EXPECT_EQ(m_services.unit.optionWhileAsked, (std::vector<int32_t>{0, 0}));
        const Built* stimulator = Find(built, 0x80150016);
        const Built* panel = Find(built, 0x80150018);
        ASSERT_TRUE(stimulator && panel);
        EXPECT_EQ(stimulator->path, Normalised(u"Setup|Isolated Stimulator^STIMULATOR_10"));
        EXPECT_EQ(stimulator->menuText, u"Isolated Stimulator");
        // A panel named by the unit settings is placed in group STIMULATOR_20, whereas the unnamed
        // panel in PartTable has plain STIMULATOR.
        EXPECT_EQ(panel->path, Normalised(u"Setup|Isolated Stimulator Panel^STIMULATOR_20"));
        EXPECT_EQ(panel->menuText, u"Isolated Stimulator Panel");
        // The unit replaces the menu text alone; the status text is still the resource after 4976.
        EXPECT_EQ(panel->statusText, Text(4977));
        m_class->Release();
        m_class = nullptr;
    }
}

TEST_F(DocumentCommands, StartStopButtonByCommonControlsVersion)
{
    struct Case {
        uint32_t version;
        ULONG flags;
        bool bitmaps;
    };
    // Versions 6.0, 6.16 and 5.82. The first two give a button with both bitmaps; 5.82 gives none,
    // and its flags lack the 0x400 bit.
    for (const Case& c : {Case{0x60000, 0x588, true}, Case{0x60010, 0x588, true}, Case{0x50052, 0x188, false}}) {
        SCOPED_TRACE(c.version);
        m_services.commonControls = c.version;
        const std::vector<Built> built = BuildTable();
        const Built* button = Find(built, 0x80150247);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->flags, c.flags);
        EXPECT_EQ(button->bitmap, c.bitmaps);
        EXPECT_EQ(button->secondBitmap, c.bitmaps);
        // The button belongs to a toolbar only, so its path stays empty for each version.
        EXPECT_TRUE(button->path.empty());
        EXPECT_EQ(button->toolbarName, u"StartStopToolbar");
        EXPECT_EQ(button->toolbarKey, u"STARTSTOP");
        m_class->Release();
        m_class = nullptr;
    }
}

// The main window's menus come from the commands through the menu model: the document's
// own submenus appear under the program's top-level menus with their entries in order.
TEST_F(DocumentCommands, TheMenusTheMainWindowBuildsShowTheTable)
{
    // Two channels keep the expected meter submenu short.
    m_services.unit.channels = 2;
    BuildTable();
    // Headers for top-level menus and the Preferences submenu that the document's table does not
    // create itself. The vector's references keep them alive until the test ends.
    std::vector<Kel::COMPtr<IQuonCommand>> skeleton;
    for (const char16_t* path : {u"Edit^EDIT|", u"Setup^SETUP|", u"Window^WINDOW|", u"Edit|Preferences^PREFERENCES|"}) {
        // The caption is derived from the path, so "Edit|Preferences^PREFERENCES|" is shown as
        // "Preferences".
        const std::u16string label = LabelOf(path);
        skeleton.push_back(MakeCommand(0, String(path), String(std::u16string_view(label)), String(), 0, 0, nullptr,
                                       String(), String(), String(), Quon::kCommandInMenu, nullptr, nullptr));
    }
    Quon::Menu root;
    Kel::COMPtr<IQuonEnumCommand> commands;
    ASSERT_EQ(GetCommandRegistry()->EnumCommands(nullptr, commands.ClearForOutput()), S_OK);
    IQuonCommand* command = nullptr;
    const IUnknown* owner = static_cast<ICustomDocClass*>(m_class);
    while (commands->Next(1, &command, nullptr) == S_OK) {
        auto* made = dynamic_cast<Quon::CommandImpl*>(command);
        // The headers above were not made for this document class, so the owner check does not
        // cover them and they are recognised by pointer. Commands from elsewhere in the registry
        // stay out, as they would alter the text compared below.
        const bool ours = made && (made->ContextOwner() == owner ||
                                   std::any_of(skeleton.begin(), skeleton.end(),
                                               [command](const auto& own) { return own.get() == command; }));
        if (ours && (made->Flags() & Quon::kCommandInMenu))
            root.AddCommand(command);
        // Gives back the reference that Next handed out, whether or not the command was added.
        command->Release();
    }
    // The text form has one line per entry, two spaces of indentation per level and a tab before
    // the key, so nesting, order and shortcuts can be compared together.
    const std::u16string text = Quon::MenuToText(root).ToU16String();
    // Separators carry no menu-bar flag, so the menu bar leaves them out.
    const char16_t* commandsMenu = u"Commands >\n"
                                   u"  Add Comment\tCtrl+K\n"
                                   u"  Set Marker >\n"
                                   u"    Minimum Point\n"
                                   u"    Maximum Point\n"
                                   u"    First Point\n"
                                   u"    Last Point\n"
                                   u"  Add to Data Pad\tCtrl+D\n"
                                   u"  Multiple Add to Data Pad\n"
                                   u"  Go to Start of Data\tCtrl+\u2190\n"
                                   u"  Go to End of Data\tCtrl+\u2192\n"
                                   u"  Auto Scale\tCtrl+U\n"
                                   u"  Set Selection\tCtrl+J\n"
                                   u"  Find\tCtrl+F\n"
                                   u"  Find Next\tCtrl+F3\n"
                                   u"Macro >\n"
                                   u"  Start Recording\tCtrl+R\n"
                                   u"  Macro Commands >\n"
                                   u"    Wait...\n";
    // Searching for one unbroken block also proves that nothing stands between these entries. The
    // block ends at "Wait...", so the rest of the Macro menu is not checked here.
    EXPECT_NE(text.find(commandsMenu), std::u16string::npos) << String(std::u16string_view(text)).NarrowText();
    const char16_t* meters = u"  DVM >\n"
                             u"    Time\n"
                             u"    Date\n"
                             u"    Channel 1\n"
                             u"    Channel 2\n";
    EXPECT_NE(text.find(meters), std::u16string::npos);
    const char16_t* preferences = u"  Preferences >\n"
                                  u"    Menus\n"
                                  u"    Controls\n"
                                  u"    Cursor\n"
                                  u"    External Trigger Options\n";
    EXPECT_NE(text.find(preferences), std::u16string::npos);
    // The lookup path leaves out the group keys and names the segments by their labels, down to an
    // entry two levels below its top-level menu.
    const Quon::MenuItem* maximum = root.FindByPath(String(u"Commands|Set Marker|Maximum Point"));
    ASSERT_TRUE(maximum);
    EXPECT_EQ(maximum->GetCommandId(), 0x8015001Cu);
}

} // namespace
