// The document manager's File commands in the framework's registry: New, Open, Save, Save
// As and Close, made from the program's resources (texts, keys and tool-bar images), with
// the manager as their handler. They run the window layer's File operations.
#include <array>
#include <span>

#include "app/documents/manager/KymarDocMan.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "platform/resource/Resource.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/Accelerator.h"

namespace Kymar {

namespace {

constexpr uintptr_t kAcceleratorResource = 9;
constexpr ULONG kMenuAndToolbar = 0x0A;
constexpr ULONG kMenuOnly = 0x02;

// Ties a command to its resources. The resource number finds the accelerator table and three texts
// in a row, so it must agree with both tables below. A row without a tool-bar button has a bitmap
// of 0 and a null key.
struct FileCommandRow {
    uint16_t number;
    const char16_t* path;
    UINT resource; // the accelerator table and the first of the three texts
    UINT bitmap;
    const char16_t* toolbarKey;
    ULONG flags;
};

// Open uses 4112 for its menu text, 4113 for the status line and 4114 for the tooltip, so a new
// row needs three free numbers in sequence. Save As and Close have no entry among the keys.
constexpr FileCommandRow kFileCommandRows[] = {
    {kFileNewNumber, u"File|New^CREATE_1", 4096, CM_FILENEW, u"FILE_10", kMenuAndToolbar},
    {kFileOpenNumber, u"File|&Open...^CREATE_2", 4112, CM_FILEOPEN, u"FILE_20", kMenuAndToolbar},
    {kFileSaveNumber, u"File|&Save^SAVE_1", 4176, CM_FILESAVE, u"FILE_30", kMenuAndToolbar},
    {kFileSaveAsNumber, u"File|Save &As...^SAVE_2", 4192, 0, nullptr, kMenuOnly},
    {kFileCloseNumber, u"File|&Close^CLOSE", 4144, 0, nullptr, kMenuOnly},
};

// Menu text, status-line text, tooltip.
constexpr resource::StringResource kFileCommandTexts[] = {
    {4096, u"&New"},
    {4097, u"Create a new file"},
    {4098, u"New"},
    {4112, u"&Open..."},
    {4113, u"Open a file"},
    {4114, u"Open"},
    {4176, u"&Save"},
    {4177, u"Save this file"},
    {4178, u"Save"},
    {4192, u"Save &As..."},
    {4193, u"Save this file with a new name, location or format"},
    {4194, u"Save As"},
    {4144, u"&Close"},
    {4145, u"Close this file"},
    {4146, u"Close"},
};

struct FileCommandKey {
    UINT resource;
    char16_t key;
    UINT command;
};
// The resource number must be that of the command's row, since that is the number the command is
// made with.
constexpr FileCommandKey kFileCommandKeys[] = {
    {4096, u'N', CM_FILENEW},
    {4112, u'O', CM_FILEOPEN},
    {4176, u'S', CM_FILESAVE},
};

// 16 x 16 tool-bar pictures, a character a pixel; '.' is the light grey that shows the
// bar through.
using Picture = std::array<const char*, 16>;
// The type fixes the number of rows but not their length, so each string must be kept at 16
// characters by hand.
constexpr Picture kNewPicture = {
    "................", "...kkkkkkkk.....", "...kwwwwwwkk....", "...kwwwwwwkwk...",
    "...kwwwwwwkkkk..", "...kwwwwwwwwwk..", "...kwwwwwwwwwk..", "...kwwwwwwwwwk..",
    "...kwwwwwwwwwk..", "...kwwwwwwwwwk..", "...kwwwwwwwwwk..", "...kwwwwwwwwwk..",
    "...kwwwwwwwwwk..", "...kwwwwwwwwwk..", "...kkkkkkkkkkk..", "................",
};
constexpr Picture kOpenPicture = {
    "................", "................", "..kkkk..........", ".kyyyyk.........",
    ".kyyyyykkkkkkk..", ".kyyyyyyyyyyyk..", ".kyyykkkkkkkkkkk", ".kyykyyyyyyyyyyk",
    ".kykyyyyyyyyyyk.", ".kkyyyyyyyyyyyk.", ".kkyyyyyyyyyyk..", ".kyyyyyyyyyyyk..",
    ".kkkkkkkkkkkkk..", "................", "................", "................",
};
constexpr Picture kSavePicture = {
    "................", ".kkkkkkkkkkkkkk.", ".kbbwwwwwwwwbbk.", ".kbbwwwwwwwwbbk.",
    ".kbbwwwwwwwwbbk.", ".kbbwwwwwwwwbbk.", ".kbbbbbbbbbbbbk.", ".kbbbbbbbbbbbbk.",
    ".kbbbkkkkkkbbbk.", ".kbbbkkkkwwkbbk.", ".kbbbkkkkwwkbbk.", ".kbbbkkkkwwkbbk.",
    ".kbbbkkkkkkkbbk.", "..kkkkkkkkkkkkk.", "................", "................",
};

// Each letter used in the pictures needs its colour here; '.' takes the background colour instead.
constexpr resource::PictureInk kPictureInks[] = {
    {'k', RGB(0, 0, 0)}, {'w', RGB(255, 255, 255)}, {'y', RGB(255, 255, 0)}, {'b', RGB(0, 0, 128)}};
constexpr COLORREF kPictureBackground = RGB(192, 192, 192);

void RegisterFileCommandResources()
{
    // The static's initializer runs once per process, so a further call doesn't add the resources
    // again.
    static const bool registered = [] {
        HMODULE module = resource::ProgramModule();
        resource::AddStringTable(module, LANG_NEUTRAL, std::span(kFileCommandTexts));
        for (const FileCommandKey& entry : kFileCommandKeys) {
            // One entry: flags with the last-entry bit, key, command, padding.
            const uint16_t flags = FVIRTKEY | FCONTROL | 0x80;
            // Eight bytes with the low byte of each value first. For New they begin 89 00 4E 00:
            // virtual key, Ctrl and last entry make 0x89, and 'N' is 0x4E. The command and two
            // zero bytes follow.
            std::vector<uint8_t> table = {uint8_t(flags),         0, uint8_t(entry.key), 0, uint8_t(entry.command & 0xFF),
                                          uint8_t(entry.command >> 8), 0, 0};
            resource::AddResource(module, MAKEINTRESOURCEW(kAcceleratorResource), MAKEINTRESOURCEW(entry.resource), 0,
                                  std::move(table));
        }
        // The pictures are stored under the command numbers that the rows give as their bitmap.
        const resource::DrawnPicture pictures[] = {
            {CM_FILENEW, kNewPicture}, {CM_FILEOPEN, kOpenPicture}, {CM_FILESAVE, kSavePicture}};
        resource::AddDrawnPictures(module, RT_BITMAP_ID, pictures, kPictureInks, kPictureBackground);
        return true;
    }();
    (void)registered;
}

// The event table takes the address of a function without arguments, so the number is bound as a
// template argument and each command gets a function of its own.
template <uint16_t Number>
TQuonId FileCommandId()
{
    return QuonIdOf(kFileCommandGroup, Number);
}

} // namespace

// Pairs every command with what runs it and what enables it. New and Open share one enabler, as do
// Save and Save As, so a changed condition affects both. A new command needs its two entries here
// as well as its row above.
QUON_BEGIN_EVENT_TABLE(KymarDocMan, QuonEventHandlerT<1>)
Quon::CommandEntry<&KymarDocMan::OnFileNew>(&FileCommandId<kFileNewNumber>),
Quon::EnablerEntry<&KymarDocMan::EnableCreateOrOpen>(&FileCommandId<kFileNewNumber>),
Quon::CommandEntry<&KymarDocMan::OnFileOpen>(&FileCommandId<kFileOpenNumber>),
Quon::EnablerEntry<&KymarDocMan::EnableCreateOrOpen>(&FileCommandId<kFileOpenNumber>),
Quon::CommandEntry<&KymarDocMan::OnFileSave>(&FileCommandId<kFileSaveNumber>),
Quon::EnablerEntry<&KymarDocMan::EnableSave>(&FileCommandId<kFileSaveNumber>),
Quon::CommandEntry<&KymarDocMan::OnFileSaveAs>(&FileCommandId<kFileSaveAsNumber>),
Quon::EnablerEntry<&KymarDocMan::EnableSave>(&FileCommandId<kFileSaveAsNumber>),
Quon::CommandEntry<&KymarDocMan::OnFileClose>(&FileCommandId<kFileCloseNumber>),
Quon::EnablerEntry<&KymarDocMan::EnableClose>(&FileCommandId<kFileCloseNumber>),
QUON_END_EVENT_TABLE(KymarDocMan, QuonEventHandlerT<1>)

void KymarDocMan::MakeFileCommands()
{
    // Must come first: the commands below are made from these resource numbers.
    RegisterFileCommandResources();
    // The manager is the handler of the whole group, so its commands arrive at the event table
    // above.
    m_fileCommands = MakeCommandGroup(&kFileCommandGroup, static_cast<IQuonCommandHandler*>(this), nullptr);
    // Without a group no command is made, and FileCommand then answers null for every number.
    if (!m_fileCommands)
        return;
    HMODULE module = resource::ProgramModule();
    for (const FileCommandRow& row : kFileCommandRows) {
        const Kel::String key = row.toolbarKey ? Kel::String(row.toolbarKey) : Kel::String();
        Kel::COMPtr<IQuonCommand> command =
            MakeResourceCommand(row.number, module, row.resource, Kel::String(row.path), row.bitmap, key, Kel::String(),
                                row.flags, nullptr, nullptr);
        // A command that can't be made or added is passed over and the rest are still made. The
        // list thus holds only commands that are in the group.
        if (!command || FAILED(m_fileCommands->AddCommand(command)))
            continue;
        m_fileCommandList.emplace_back(row.number, command);
    }
}

// The pointer is borrowed from the list, with no reference added. It is null for an unknown number
// and for a command that couldn't be made, so callers must check it.
IQuonCommand* KymarDocMan::FileCommand(uint16_t number) const
{
    for (const auto& [made, command] : m_fileCommandList)
        if (made == number)
            return command.get();
    return nullptr;
}

void KymarDocMan::EnableCreateOrOpen(IQuonCommandEnabler* enabler)
{
    // A null enabler is ignored, here and in the two methods below.
    if (enabler)
        enabler->Enable(CanCreateOrOpen() ? TRUE : FALSE);
}

void KymarDocMan::EnableSave(IQuonCommandEnabler* enabler)
{
    if (enabler)
        enabler->Enable(CanSave() ? TRUE : FALSE);
}

void KymarDocMan::EnableClose(IQuonCommandEnabler* enabler)
{
    // Closing needs just a current document, whether or not it can be saved.
    if (enabler)
        enabler->Enable(GetCurrentDoc() ? TRUE : FALSE);
}

} // namespace Kymar
