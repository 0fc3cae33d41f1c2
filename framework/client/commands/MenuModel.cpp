/*
 * Turns registered commands into a tree of menu items and renders that tree through a builder, for
 * instance as plain text. Each command's '|'-separated path decides which submenu it goes into,
 * and the group key and position in the path segment decide where it stands among its siblings.
 * Items copy what they need from the command, so the finished tree can be searched, re-keyed,
 * cloned and dumped without it. Submenus must be defined before the commands below them are added.
 * Items without a command draw their ids from one file-wide counter, which a new root resets.
 */
#include "framework/client/commands/MenuModel.h"

#include "framework/client/commands/Commands.h"
#include "framework/client/commands/internal/Text.h"

namespace Quon {
namespace {

using internal::LowerCase;
using internal::UpperCase;
using internal::WithoutAmpersands;

// Command menu ids are 4096 plus a slot, so counting down from 4095 keeps ids of items without a
// command out of that range: the first gets 4095, the next 4094.
constexpr int32_t kFirstSyntheticMenuId = 4095;
const char16_t kMissingBarNote[] = u" ('|' missing from path string)";

// Synthetic menu ids of items made without a command; each root starts them again.
int32_t g_nextSyntheticId = kFirstSyntheticMenuId;

// Match texts are folded to lower case and group keys to upper case when an item is constructed,
// so later lookups can compare with plain equality. "&File" and "file" give the same match text.
Kel::String MatchTextOf(const Kel::String& text) { return LowerCase(WithoutAmpersands(text)); }
Kel::String KeyOf(const Kel::String& key) { return UpperCase(WithoutAmpersands(key)); }

// Takes the getter as a member pointer so that path and text share one null check; a null command
// yields an empty string.
Kel::String CommandString(IQuonCommand* command, HRESULT (IQuonCommand::*get)(IAutoKelString**))
{
    Kel::String text;
    if (command)
        (command->*get)(text.OutArg());
    return text;
}

// Flags stay 0 for a null command, which ShownFlags would read as not shown; callers that want
// such items visible must not ask.
ULONG CommandFlags(IQuonCommand* command)
{
    ULONG flags = 0;
    if (command)
        command->GetFlags(&flags);
    return flags;
}

bool ShownFlags(ULONG flags) { return (flags & (kCommandInPopupMenu | kCommandInMenu)) != 0; }

struct Segment {
    Kel::String text;
    Kel::String key;
    int32_t position = kNoMenuPosition;
};

// text ['^' key ['_' position]]
Segment ParseSegment(const Kel::String& segment)
{
    Segment parsed;
    // "open^file_20" gives text "open", key "file" and position 20. Without '_' the position stays
    // kNoMenuPosition, and without '^' the key stays empty too.
    const int caret = segment.Find(u'^');
    if (caret < 0) {
        parsed.text = segment;
        return parsed;
    }
    parsed.text = segment.Mid(0, caret);
    Kel::String key = segment.Mid(caret + 1, segment.Length() - caret - 1);
    const int underscore = key.Find(u'_');
    if (underscore >= 0) {
        parsed.position = internal::ToInt(key.Mid(underscore + 1, key.Length() - underscore - 1));
        key = key.Mid(0, underscore);
    }
    parsed.key = key;
    return parsed;
}

// Splits off the text up to the first '|'; rest is what follows it.
Kel::String SplitFirst(const Kel::String& path, Kel::String& rest, bool& foundBar)
{
    // "file|open" gives "file" with rest "open". "file|" also leaves rest empty, but foundBar is
    // true, and that alone tells a submenu definition from an entry named "file". The rest is
    // written before path is read for the last time, so the two arguments must not be the same
    // string.
    const int bar = path.Find(u'|');
    foundBar = bar >= 0;
    if (!foundBar) {
        rest = Kel::String();
        return path;
    }
    rest = path.Mid(bar + 1, path.Length() - bar - 1);
    return path.Mid(0, bar);
}

} // namespace

// MenuItem

MenuItem::MenuItem(const Kel::String& matchText, const Kel::String& menuText, const Kel::String& key,
                   int32_t position, bool separatorBefore, bool shown)
    : m_key(KeyOf(key)), m_matchText(MatchTextOf(matchText)), m_menuText(menuText), m_position(position),
      m_separatorBefore(separatorBefore), m_shown(shown)
{
}

// Item is default-constructed rather than copied, so the copy does not take over the original's
// place in its list.
MenuItem::MenuItem(const MenuItem& other)
    : Item(), m_key(other.m_key), m_matchText(other.m_matchText), m_menuText(other.m_menuText),
      m_position(other.m_position), m_separatorBefore(other.m_separatorBefore), m_shown(other.m_shown)
{
}

MenuItem* MenuItem::Clone() const { return new MenuItem(*this); }

// Items without a shortcut, such as separators and placeholders, never match; entries and menus
// override this.
bool MenuItem::FindKey(const KeyCombination&, Kel::String&) const { return false; }

void MenuItem::SetKeyAtPath(TQuonId& id, const Kel::String&, const KeyCombination&) { id = 0; }

Kel::String MenuItem::Describe() const
{
    Kel::String text(u"Kel- MenuGroupPlaceHolder :");
    text += m_key;
    return text;
}

void MenuItem::Dump(Kel::String& out, const Kel::String& indent) const
{
    out += indent;
    out += Describe();
    out += u'\n';
}

// TextMenuItem

TextMenuItem::TextMenuItem() : MenuItem(Kel::String(), Kel::String(), Kel::String(), kNoMenuPosition, false, true)
{
    // Only a root is built through this constructor. The counter is shared, so ids of items
    // without a command are unique within a tree only if no other root is created while it is
    // being filled.
    g_nextSyntheticId = kFirstSyntheticMenuId;
}

TextMenuItem::TextMenuItem(const Kel::String& matchText, const Kel::String& menuText, const Kel::String& key,
                           int32_t position, IQuonCommand* command)
    : MenuItem(matchText, menuText, key, position, false, true)
{
    // An item without a command keeps the shown state set by the base constructor, true; with a
    // command, its flags decide.
    if (!command) {
        m_menuId = g_nextSyntheticId--;
        return;
    }
    command->GetId(&m_commandId);
    ULONG menuId = 0;
    command->GetMenuCommandId(&menuId);
    m_menuId = static_cast<int32_t>(menuId);
    m_commandPath = CommandString(command, &IQuonCommand::GetMenuPath);
    m_shown = ShownFlags(CommandFlags(command));
}

Kel::String TextMenuItem::Describe() const
{
    Kel::String text(u"Kel- MenuItemText :");
    text += GetText(false);
    return text;
}

// Menu

Menu::Menu(bool flat) : m_flat(flat) {}

Menu::Menu(const Kel::String& matchText, const Kel::String& menuText, const Kel::String& key, int32_t position,
           IQuonCommand* command)
    : TextMenuItem(matchText, menuText, key, position, command)
{
}

Menu::Menu(const Menu& other) : TextMenuItem(other), m_flat(other.m_flat)
{
    // Children are cloned through their virtual Clone, so the copy is a deep one with its own
    // items. The copies keep the menu ids of the originals.
    for (MenuItem* child = other.FirstChild(); child; child = child->NextItem())
        m_children.Append(child->Clone());
}

Menu::~Menu() { m_children.DeleteAll(); }

// Reduces "- A - - B -" to "A - B", in submenus as well. Items that are neither separators nor
// have text leave the state untouched, so two separators with only a placeholder between them
// count as doubled.
void Menu::RemoveRedundantSeparators()
{
    bool atStart = true;
    bool afterSeparator = false;
    MenuItem* last = nullptr;
    for (MenuItem* child = FirstChild(); child;) {
        // Fetched first because the child may be deleted below.
        MenuItem* next = child->NextItem();
        if (dynamic_cast<MenuSeparator*>(child)) {
            if (atStart || afterSeparator) {
                // Still at the start after a leading line goes, and the separator kept
                // before a doubled one stays the last item, so that no line is left
                // leading or trailing.
                m_children.RemoveItem(child, true);
            } else {
                last = child;
                afterSeparator = true;
            }
        } else if (child->HasText()) {
            if (auto* submenu = dynamic_cast<Menu*>(child))
                submenu->RemoveRedundantSeparators();
            atStart = false;
            afterSeparator = false;
            last = child;
        }
        child = next;
    }
    // A trailing separator is recognised only once the list ends: it was kept as the last item and
    // no text followed it.
    if (last && dynamic_cast<MenuSeparator*>(last))
        m_children.RemoveItem(last, true);
}

bool Menu::FindKey(const KeyCombination& key, Kel::String& path) const
{
    // Entries without a shortcut hold an empty combination, so an empty key would otherwise match
    // the first of them.
    if (key.IsEmpty())
        return false;
    for (MenuItem* child = FirstChild(); child; child = child->NextItem()) {
        Kel::String childPath;
        if (!child->FindKey(key, childPath))
            continue;
        // The path is put together on the way back up from the displayed texts. A root has an
        // empty text and adds nothing, so the result reads "File|Open" and can be handed to the
        // root's SetKeyAtPath.
        path = GetText(false);
        if (!path.IsEmpty())
            path += u'|';
        path += childPath;
        return true;
    }
    return false;
}

void Menu::SetKeyAtPath(TQuonId& id, const Kel::String& path, const KeyCombination& key)
{
    id = 0;
    if (path.IsEmpty())
        return;
    Kel::String rest;
    bool foundBar = false;
    const Kel::String segment = SplitFirst(path, rest, foundBar);
    for (MenuItem* child = FirstChild(); child; child = child->NextItem()) {
        // Compares displayed text exactly, case included, unlike FindChild. The first match
        // decides: if the rest of the path fails below it, later siblings with the same text are
        // not tried and id stays 0.
        if (child->GetText(false) == segment) {
            child->SetKeyAtPath(id, rest, key);
            return;
        }
    }
}

void Menu::Dump(Kel::String& out, const Kel::String& indent) const
{
    out += indent;
    out += Describe();
    out += u'\n';
    // Braces and children share one indent, two spaces deeper than the menu's own line.
    Kel::String inner = indent;
    inner += u"  ";
    out += inner;
    out += u"{\n";
    for (MenuItem* child = FirstChild(); child; child = child->NextItem())
        child->Dump(out, inner);
    out += inner;
    out += u"}\n";
}

void Menu::AddCommand(IQuonCommand* command)
{
    InsertByPath(CommandString(command, &IQuonCommand::GetMenuPath), command);
}

void Menu::InsertByPath(const Kel::String& path, IQuonCommand* command)
{
    Kel::String rest;
    bool foundBar = false;
    const Kel::String segment = SplitFirst(path, rest, foundBar);
    // A segment that starts with '^' has no text and makes an invisible placeholder, marking where
    // items with that group key will go. Everything after the '^' is the key; no position is split
    // off.
    if (!segment.IsEmpty() && segment[0] == u'^') {
        InsertItem(new MenuItem(Kel::String(), Kel::String(), segment.Mid(1, segment.Length() - 1), kNoMenuPosition,
                                false, true));
        return;
    }
    const Segment parsed = ParseSegment(segment);
    const Kel::String menuText = CommandString(command, &IQuonCommand::GetMenuText);
    // The last segment makes an entry or a separator. A flat menu stops at the first segment in
    // any case and ignores the rest, so it never gets submenus.
    if (!foundBar || m_flat) {
        if (parsed.text == Kel::String(u"-"))
            InsertItem(new MenuSeparator(parsed.key));
        else
            InsertItem(new MenuEntry(parsed.text, menuText, parsed.key, parsed.position, command));
        return;
    }
    MenuItem* child = FindChild(parsed.text);
    if (!child) {
        // A submenu definition makes the submenu; an entry below a missing submenu is dropped.
        if (rest.IsEmpty())
            InsertItem(new Menu(parsed.text, menuText, parsed.key, parsed.position, command));
        return;
    }
    auto* submenu = dynamic_cast<Menu*>(child);
    // The path runs through an item that was added as a plain entry. It is replaced by a submenu
    // with the same match text, key and position, whose label shows the mistake: after an entry
    // "Tools", the path "tools|macros" gives "Tools ('|' missing from path string)" with the new
    // entry inside.
    if (!submenu) {
        Kel::String label = dynamic_cast<MenuSeparator*>(child) ? Kel::String(u"Separator") : child->GetText(false);
        label += kMissingBarNote;
        std::u16string cleaned;
        // A TAB separates label and shortcut in a menu text, so one left in the label would push
        // the note into the shortcut column.
        for (char16_t c : label.View())
            if (c != u'\t')
                cleaned += c;
        label = Kel::String(std::u16string_view(cleaned));
        submenu = new Menu(child->MatchText(), label, child->Key(), child->Position(), command);
        delete child;
        InsertItem(submenu);
    }
    // Nothing is left to insert when an existing submenu is defined again, so a repeated "file|"
    // changes nothing.
    if (!rest.IsEmpty())
        submenu->InsertByPath(rest, command);
}

MenuItem* Menu::FindChild(const Kel::String& text) const
{
    // Only the case is folded here. Stored match texts contain no '&', so the text passed in must
    // not contain one either.
    const Kel::String match = LowerCase(text);
    for (MenuItem* child = FirstChild(); child; child = child->NextItem())
        if (child->MatchText() == match)
            return child;
    return nullptr;
}

MenuItem* Menu::FindInsertPoint(const MenuItem& item) const
{
    // Items without a group key go to the end, as do those whose key no child has yet.
    if (item.Key().IsEmpty())
        return m_children.Last();
    for (MenuItem* child = FirstChild(); child; child = child->NextItem()) {
        if (!(child->Key() == item.Key()))
            continue;
        // Walks the unbroken run of items with this key and stops before the first higher
        // position. With 10, 20, 30 present, a new 20 goes after the old 20, so equal positions
        // keep their order of insertion. The first item of the group is not compared and always
        // stays in front, which lets a placeholder anchor the group.
        MenuItem* last = child;
        while (MenuItem* next = last->NextItem()) {
            if (!(next->Key() == item.Key()) || next->Position() > item.Position())
                break;
            last = next;
        }
        return last;
    }
    return m_children.Last();
}

void Menu::InsertItem(MenuItem* item)
{
    MenuItem* after = FindInsertPoint(*item);
    // With no next item, either the list is empty or the insert point is its last item; appending
    // is right for both.
    Item* next = after ? after->Next() : nullptr;
    if (next)
        m_children.InsertBefore(item, next);
    else
        m_children.Append(item);
}

MenuItem* Menu::FindByPath(const Kel::String& path) const
{
    // The given path may contain '&', capitals and group keys; they are removed here because
    // children are looked up by their bare lower-case match text.
    Kel::String rest = MenuKeyPath(NormaliseMenuPath(path));
    const Menu* menu = this;
    while (!rest.IsEmpty()) {
        bool foundBar = false;
        // SplitFirst writes rest while it still needs the path, so it gets a separate copy.
        const Kel::String path = rest;
        const Kel::String segment = SplitFirst(path, rest, foundBar);
        MenuItem* child = menu->FindChild(segment);
        if (!child)
            return nullptr;
        if (auto* submenu = dynamic_cast<const Menu*>(child)) {
            menu = submenu;
            continue;
        }
        // An entry counts only as the last segment. A path that ends at a submenu leaves the loop
        // and yields null.
        return rest.IsEmpty() ? child : nullptr;
    }
    return nullptr;
}

// MenuEntry

MenuEntry::MenuEntry(const Kel::String& matchText, const Kel::String& menuText, const Kel::String& key,
                     int32_t position, IQuonCommand* command)
    : TextMenuItem(matchText, menuText, key, position, command)
{
    if (!command)
        return;
    // Shortcut and flags are copied once; a later change to the command does not reach an entry
    // already built.
    BYTE fVirt = 0;
    uint16_t keyCode = 0;
    command->GetAccelerator(&fVirt, &keyCode, nullptr);
    m_shortcut = KeyCombination(keyCode, fVirt);
    const ULONG flags = CommandFlags(command);
    m_locked = (flags & kCommandLocked) != 0;
    m_onToolbar = (flags & kCommandOnToolbar) != 0;
    CommandBitmapHandle bitmap = nullptr;
    command->GetToolbarInfo(&bitmap, nullptr, nullptr);
    m_hasBitmap = bitmap != nullptr;
}

bool MenuEntry::FindKey(const KeyCombination& key, Kel::String& path) const
{
    // Relies on the menu above to turn away an empty key, which would equal the shortcut of an
    // entry without one.
    if (!(m_shortcut == key))
        return false;
    path = GetText(false);
    return true;
}

void MenuEntry::SetKeyAtPath(TQuonId& id, const Kel::String& path, const KeyCombination& key)
{
    id = 0;
    // Text left over means the path goes on below an entry, which has no children, so nothing is
    // changed and id stays 0.
    if (!path.IsEmpty())
        return;
    // Only the entry in this tree gets the new key. The returned id lets the caller find the
    // command and change it as well.
    m_shortcut = key;
    id = m_commandId;
}

Kel::String MenuEntry::GetText(bool withKey) const
{
    Kel::String text = m_menuText;
    if (withKey) {
        // The TAB is added even when the shortcut text is empty; a builder that does not want it
        // must cut it off, as TextMenuBuilder does.
        text += u'\t';
        text += m_shortcut.GetText(false);
    }
    return text;
}

// MenuSeparator

MenuSeparator::MenuSeparator(const Kel::String& key) : MenuItem(Kel::String(), Kel::String(u"-"), key, 1, true, true)
{
}

Kel::String MenuSeparator::DescribeSeparator() const
{
    Kel::String text(u"Kel- HardSeparator :");
    text += m_key;
    return text;
}

// Building and rendering

void BuildCommandMenu(Menu& menu, IQuonCommandClass* registry)
{
    if (!registry)
        return;
    IQuonEnumCommand* commands = nullptr;
    if (FAILED(registry->EnumCommands(nullptr, &commands)) || !commands)
        return;
    IQuonCommand* command = nullptr;
    // Commands are added in enumeration order, which matters because InsertByPath drops an entry
    // whose submenu is not there yet. Anything but S_OK ends the loop.
    while (commands->Next(1, &command, nullptr) == S_OK) {
        if (!(CommandFlags(command) & kCommandNotInMacroMenus))
            menu.AddCommand(command);
        // The items have copied their values by now, so the reference from Next can go.
        command->Release();
    }
    commands->Release();
}

Kel::String StripMnemonic(const Kel::String& text)
{
    // Must stay a named local, since the view below points into its characters.
    const Kel::String plain = WithoutAmpersands(text);
    std::u16string_view view = plain.View();
    std::u16string out;
    for (size_t i = 0; i < view.size(); ++i) {
        // Removes a bracketed access key as used in East Asian menus: "Open(&O)..." becomes
        // "Open(O)..." and then "Open...". As '&' is already gone, any single capital A to Z in
        // brackets is removed, so "Plan (B)" loses its "(B)" too.
        if (view[i] == u'(' && i + 2 < view.size() && view[i + 1] >= u'A' && view[i + 1] <= u'Z' &&
            view[i + 2] == u')') {
            i += 2;
            continue;
        }
        out += view[i];
    }
    return Kel::String(std::u16string_view(out));
}

void RenderMenu(const Menu& menu, MenuBuilder& builder)
{
    for (MenuItem* child = menu.FirstChild(); child; child = child->NextItem()) {
        // Drawn before the visibility check, so a hidden item still gets its line. A MenuSeparator
        // consists of this line alone, as it matches neither branch below.
        if (child->HasSeparatorBefore())
            builder.AddSeparator();
        // A hidden item is skipped, with its whole submenu, only if it has a menu text; one
        // without text is still rendered.
        if (!child->IsShown() && !child->MenuText().IsEmpty())
            continue;
        if (auto* submenu = dynamic_cast<const Menu*>(child)) {
            builder.BeginPopup(submenu->GetText(false), submenu->MenuId());
            RenderMenu(*submenu, builder);
            builder.EndPopup();
        } else if (auto* entry = dynamic_cast<const MenuEntry*>(child)) {
            builder.AddItem(entry->GetText(true), entry->MenuId());
        }
    }
}

namespace {

class TextMenuBuilder final : public MenuBuilder {
public:
    void AddSeparator() override { Line(Kel::String(u"-")); }
    void AddItem(const Kel::String& text, int32_t) override
    {
        // An entry without a shortcut shows no trailing TAB.
        Kel::String shown = text;
        // MenuEntry::GetText(true) ends in a TAB when there is no shortcut.
        if (shown.Length() > 0 && shown[shown.Length() - 1] == u'\t')
            shown = shown.Mid(0, shown.Length() - 1);
        Line(shown);
    }
    void BeginPopup(const Kel::String& text, int32_t) override
    {
        Kel::String line = text;
        line += u" >";
        Line(line);
        m_indent += u"  ";
    }
    // Takes back the two spaces added by BeginPopup, so the calls must come in pairs, as
    // RenderMenu makes them.
    void EndPopup() override { m_indent = m_indent.Mid(0, m_indent.Length() - 2); }
    const Kel::String& Text() const { return m_text; }

private:
    void Line(const Kel::String& text)
    {
        m_text += m_indent;
        m_text += text;
        m_text += u'\n';
    }
    Kel::String m_indent;
    Kel::String m_text;
};

} // namespace

Kel::String MenuToText(const Menu& menu)
{
    TextMenuBuilder builder;
    RenderMenu(menu, builder);
    return builder.Text();
}

} // namespace Quon
