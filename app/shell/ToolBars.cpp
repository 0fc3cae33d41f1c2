/*
 * Turns a list of commands into toolbars in a rebar, keeps their buttons in step with the command
 * state, and builds menus from the menu tree. Build makes the toolbars and has them filled; Fill
 * sorts the matching commands into m_infos, derives one TBBUTTON record per entry and pushes the
 * records to the control. UpdateAll later sends an enabler for each command button through the
 * toolbar window, and the enabler changes record and control together. The records point at texts
 * held in m_infos, so the two lists must be rebuilt together.
 */
#include "app/shell/ToolBars.h"

#include <algorithm>
#include <cwchar>

#include "app/shell/internal/PackedDib.h"
#include "platform/ui/WindowClass.h"

namespace Quon {
namespace {

// Light grey is the transparent colour of every command image.
constexpr COLORREF kImageMaskColour = RGB(192, 192, 192);
// The longest button text the enabler compares.
constexpr int kButtonTextLength = 64;

// Gives an empty name when the command reports failure, and then leaves bitmap and placement
// untouched, so callers must initialise them.
Kel::String ToolbarName(IQuonCommand* command, CommandBitmapHandle* bitmap, Kel::String* placement)
{
    Kel::String name;
    Kel::String place;
    CommandBitmapHandle image = nullptr;
    if (FAILED(command->GetToolbarInfo(&image, name.OutArg(), place.OutArg())))
        return Kel::String();
    if (bitmap)
        *bitmap = image;
    if (placement)
        *placement = place;
    return name;
}

ULONG FlagsOf(IQuonCommand* command)
{
    ULONG flags = 0;
    if (command)
        command->GetFlags(&flags);
    return flags;
}

// The leading decimal number of a text (with an optional sign), 0 without one.
int32_t LeadingNumber(std::u16string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Clamping after each digit keeps the 64-bit value far from overflow however long the text
        // is; "99999999999" gives INT32_MAX.
        if (value > INT32_MAX)
            value = INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

} // namespace

// Splits at the first underscore: "File_20" gives key "File" and position 20, while "A_B_3" gives
// key "A" and position 0, because "B_3" doesn't start with a number. A null command makes a
// separator.
ButtonInfo::ButtonInfo(IQuonCommand* command, const Kel::String& placement) : m_command(command)
{
    m_flags = command ? FlagsOf(command) : kButtonSeparator;
    std::u16string_view text(placement.c_str(), placement.Length());
    const size_t underscore = text.find(u'_');
    if (underscore == std::u16string_view::npos) {
        m_key = placement;
        return;
    }
    m_key = Kel::String(text.substr(0, underscore));
    m_position = LeadingNumber(text.substr(underscore + 1));
}

ButtonInfo ButtonInfo::GroupSeparator(const Kel::String& key)
{
    ButtonInfo info;
    info.m_key = key;
    return info;
}

// The comparison is strict, so entries with equal positions stay in the order they arrive: with 10
// and 20 present, 15 goes between them and another 20 goes last. A group separator has position 0,
// so a button at position 0 or above lands behind it.
void InsertButtonInfo(ButtonInfos& infos, ButtonInfo info)
{
    std::ptrdiff_t lastOfKey = -1;
    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(infos.size()); ++i) {
        if (infos[size_t(i)].Key() != info.Key())
            continue;
        if (infos[size_t(i)].Position() > info.Position()) {
            infos.insert(infos.begin() + i, std::move(info));
            return;
        }
        lastOfKey = i;
    }
    if (lastOfKey >= 0) {
        infos.insert(infos.begin() + lastOfKey + 1, std::move(info));
        return;
    }
    // A separator that is the first of its key opens the group itself and gets no second one in
    // front.
    if (!info.IsSeparator())
        infos.push_back(ButtonInfo::GroupSeparator(info.Key()));
    infos.push_back(std::move(info));
}

// ToolBar

ToolBar::ToolBar(const Kel::String& name, TWindow* parent)
    : TWindow(parent, nullptr, nullptr), Kel::ToolBar(parent, kToolBarControlId, 0, 0, 0, 0), m_name(name)
{
}

ToolBar::~ToolBar() = default;

void ToolBar::SetupWindow()
{
    // With these styles the control doesn't size or align itself to its parent, which leaves its
    // placement to the rebar band.
    SetWindowLong(GetHandle(), GWL_STYLE,
                  LONG(DWORD(GetWindowLong(GetHandle(), GWL_STYLE)) | CCS_NORESIZE | CCS_NOPARENTALIGN));
    Kel::ToolBar::SetupWindow();
    // Fill may have run before the window existed; its records reach the control here.
    PushButtons();
}

void ToolBar::Clear()
{
    if (GetHandle()) {
        // Deleting from the end keeps the remaining indices valid.
        for (LRESULT i = SendMessage(TB_BUTTONCOUNT) - 1; i >= 0; --i)
            SendMessage(TB_DELETEBUTTON, WPARAM(i));
        // The control must let go of the image list before m_imageList is reset below, as it holds
        // just the handle.
        SendMessage(TB_SETIMAGELIST, 0, 0);
        Invalidate();
    }
    while (!m_infos.empty())
        m_infos.pop_back();
    m_records.clear();
    m_imageList.reset();
}

// Works in two passes: the first picks and orders the commands, the second builds the records. The
// records hold pointers into the entries of m_infos, so no entry may be inserted once the second
// pass has begun.
void ToolBar::Fill(std::span<IQuonCommand* const> commands)
{
    Clear();
    for (IQuonCommand* command : commands) {
        if (!command)
            continue;
        CommandBitmapHandle bitmap = nullptr;
        Kel::String placement;
        const Kel::String name = ToolbarName(command, &bitmap, &placement);
        const ULONG flags = FlagsOf(command);
        // A command without an image still gets a place if it is a separator or is flagged to show
        // its text.
        const bool showable = bitmap || (flags & (kButtonSeparator | kButtonShowsText));
        if (showable && (flags & kCommandOnToolbar) && name == m_name)
            InsertButtonInfo(m_infos, ButtonInfo(command, placement));
    }

    m_records.assign(m_infos.size(), TBBUTTON{});
    for (size_t i = 0; i < m_infos.size(); ++i) {
        ButtonInfo& info = m_infos[i];
        TBBUTTON& record = m_records[i];
        if (info.IsSeparator()) {
            record.iBitmap = kSeparatorWidth;
            record.fsStyle = BTNS_SEP;
            // The first group also opens with a separator; hiding it avoids a gap at the left
            // edge.
            record.fsState = i == 0 ? TBSTATE_HIDDEN : 0;
            continue;
        }
        IQuonCommand* command = info.Command();
        ULONG menuId = 0;
        command->GetMenuCommandId(&menuId);
        record.idCommand = int(menuId);
        const ULONG flags = info.Flags();
        // The check flag wins when a command has both the check and the drop-down flag.
        BYTE style = (flags & kButtonCheck) ? BTNS_CHECK : (flags & kButtonDropDown) ? BTNS_DROPDOWN : BTNS_BUTTON;
        record.fsStyle = BYTE(style | BTNS_AUTOSIZE);
        // SetCheck reads the flags back from here to learn whether the button has a second image.
        // The state stays 0, so a button starts disabled until an enabler turns it on.
        record.dwData = flags;
        Kel::String text;
        command->GetMenuText(text.OutArg());
        info.SetText(text);
        // The pointer refers to the text stored in m_infos, not to the local copy, which is gone
        // after this round of the loop.
        record.iString = reinterpret_cast<intptr_t>(info.Text().c_str());

        CommandBitmapHandle handle = nullptr;
        std::optional<TBitmap> image;
        if (SUCCEEDED(command->GetBitmap(kFirstBitmap, &handle)))
            image = shell_detail::BitmapFromPackedDib(handle);
        if (image) {
            // The first image found sets the size for the whole list. The list grows by one at a
            // time, since checked images can take it past one image per entry.
            if (!m_imageList)
                m_imageList = std::make_unique<TImageList>(TSize(image->Width(), image->Height()),
                                                           ILC_COLOR24 | ILC_MASK, int(m_infos.size()), 1);
            record.iBitmap = m_imageList->Add(*image, TColor(kImageMaskColour));
            // Without a usable second image the plain one is added again, so that index iBitmap +
            // 1 still belongs to this button: with the plain image at 4, the checked one is at 5
            // and the next button begins at 6.
            if (flags & kButtonCheckedImage) {
                CommandBitmapHandle checked = nullptr;
                std::optional<TBitmap> second;
                if (SUCCEEDED(command->GetBitmap(kSecondBitmap, &checked)))
                    second = shell_detail::BitmapFromPackedDib(checked);
                // The checked image must sit right after the plain one.
                m_imageList->Add(second ? *second : *image, TColor(kImageMaskColour));
            }
            if (flags & kButtonShowsText)
                record.fsStyle |= BTNS_SHOWTEXT;
        } else {
            // A button without an image shows its text even if the flag doesn't ask for it, as it
            // would otherwise be blank.
            record.iBitmap = I_IMAGENONE;
            if (!info.Text().IsEmpty())
                record.fsStyle |= BTNS_SHOWTEXT;
        }
    }
    PushButtons();
}

void ToolBar::PushButtons()
{
    // Before the window exists the records just wait in m_records; SetupWindow calls this again.
    if (!GetHandle())
        return;
    if (m_imageList)
        SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_imageList->GetHandle()));
    if (!m_records.empty())
        SendMessage(TB_ADDBUTTONS, WPARAM(m_records.size()), reinterpret_cast<LPARAM>(m_records.data()));
    SendMessage(TB_AUTOSIZE);
}

TSize ToolBar::MaxSize()
{
    SIZE size{};
    if (GetHandle())
        SendMessage(TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&size));
    return TSize(size.cx, size.cy);
}

void ToolBar::UpdateButtons()
{
    if (!GetHandle())
        return;
    for (TBBUTTON& record : m_records) {
        // Separators have id 0 and take no part in command enabling.
        if (record.idCommand == 0)
            continue;
        // The enabler holds a reference to the record, so its changes land in m_records.
        // SendMessage returns after the handling is done, which lets the enabler live on the
        // stack.
        TBButtonEnabler enabler(record, GetHandle());
        SendMessage(WM_COMMAND_ENABLE, 0, reinterpret_cast<LPARAM>(&enabler));
    }
}

// TBButtonEnabler

TBButtonEnabler::TBButtonEnabler(TBBUTTON& record, HWND toolbar)
    : TCommandEnabler(UINT(record.idCommand), toolbar), m_record(record), m_toolbar(toolbar)
{
}

void TBButtonEnabler::Enable(bool enable)
{
    TCommandEnabler::Enable(enable);
    const bool shown = (m_record.fsState & TBSTATE_ENABLED) != 0;
    // The record stands for what the control shows; a message goes out just when the state
    // changes, which spares needless repainting.
    if (shown == enable)
        return;
    m_record.fsState = enable ? BYTE(m_record.fsState | TBSTATE_ENABLED) : BYTE(m_record.fsState & ~TBSTATE_ENABLED);
    ::SendMessage(m_toolbar, TB_ENABLEBUTTON, WPARAM(m_id), MAKELPARAM(enable ? 1 : 0, 0));
}

void TBButtonEnabler::SetText(const char16_t* text)
{
    if (!(m_record.fsStyle & BTNS_SHOWTEXT))
        return;
    std::u16string wanted = text ? text : u"";
    // "Start\tF5" becomes "Start", as menu texts carry their shortcut after the tab.
    if (size_t tab = wanted.find(u'\t'); tab != std::u16string::npos)
        wanted.resize(tab);
    char16_t current[kButtonTextLength + 1] = {};
    TBBUTTONINFOW info;
    info.dwMask = TBIF_TEXT;
    info.pszText = current;
    info.cchText = kButtonTextLength + 1;
    ::SendMessage(m_toolbar, TB_GETBUTTONINFOW, WPARAM(m_id), reinterpret_cast<LPARAM>(&info));
    if (wanted == current)
        return;
    TBBUTTONINFOW change;
    change.dwMask = TBIF_TEXT;
    change.pszText = wanted.data();
    ::SendMessage(m_toolbar, TB_SETBUTTONINFOW, WPARAM(m_id), reinterpret_cast<LPARAM>(&change));
}

// Compares the wanted state with the record and with the control, because a click toggles a check
// button in the control without touching the record. If the command stays unchecked after such a
// click, the record already agrees but the control doesn't, and the messages below set it back. A
// state other than Checked counts as unchecked.
void TBButtonEnabler::SetCheck(int state)
{
    if (!(m_record.fsStyle & BTNS_CHECK))
        return;
    const bool wanted = state == Checked;
    const bool recorded = (m_record.fsState & TBSTATE_CHECKED) != 0;
    const bool shown = ::SendMessage(m_toolbar, TB_ISBUTTONCHECKED, WPARAM(m_id), 0) != 0;
    if (wanted == recorded && wanted == shown)
        return;
    m_record.fsState = wanted ? BYTE(m_record.fsState | TBSTATE_CHECKED) : BYTE(m_record.fsState & ~TBSTATE_CHECKED);
    // The record's iBitmap keeps the index of the plain image, so the checked one is found by
    // adding 1 and the way back needs no further bookkeeping.
    if (m_record.dwData & kButtonCheckedImage)
        ::SendMessage(m_toolbar, TB_CHANGEBITMAP, WPARAM(m_id), MAKELPARAM(m_record.iBitmap + (wanted ? 1 : 0), 0));
    ::SendMessage(m_toolbar, TB_CHECKBUTTON, WPARAM(m_id), MAKELPARAM(wanted ? 1 : 0, 0));
}

// ToolBarCollection

ToolBarCollection::ToolBarCollection(TWindow* parent, int id)
    : TCoolBar(parent, id, 0, 0, 400, 30), m_parent(parent)
{
    Attr.Style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    Attr.ExStyle |= WS_EX_TOOLWINDOW;
}

ToolBarCollection::~ToolBarCollection()
{
    // The bands refer to the toolbar windows, so they go before the toolbars are destroyed.
    while (GetBandCount() > 0)
        DeleteBand(GetBandCount() - 1);
    while (!m_toolBars.empty())
        m_toolBars.pop_back();
}

void ToolBarCollection::SetupWindow()
{
    TCoolBar::SetupWindow();
    DWORD style = DWORD(GetWindowLong(GetHandle(), GWL_STYLE));
    SetWindowLong(GetHandle(), GWL_STYLE, LONG((style & ~WS_BORDER) | RBS_BANDBORDERS | RBS_FIXEDORDER));
}

ToolBar* ToolBarCollection::FindToolBar(const Kel::String& name) const
{
    for (const auto& toolBar : m_toolBars)
        if (toolBar->Name() == name)
            return toolBar.get();
    return nullptr;
}

// Can be called again with a new command list: existing toolbars are kept and refilled, and one
// that no longer has commands ends up empty. m_banded keeps a toolbar from getting a second band.
void ToolBarCollection::Build(std::span<IQuonCommand* const> commands)
{
    for (IQuonCommand* command : commands) {
        if (!command)
            continue;
        const Kel::String name = ToolbarName(command, nullptr, nullptr);
        if (!FindToolBar(name))
            m_toolBars.push_back(std::make_unique<ToolBar>(name, m_parent));
    }
    const bool parentExists = m_parent && m_parent->GetHandle();
    for (const auto& toolBar : m_toolBars) {
        // A toolbar window needs its parent's window; until that exists, Fill just prepares the
        // records.
        if (!toolBar->GetHandle() && parentExists)
            toolBar->Create();
        toolBar->Fill(commands);
        // A toolbar whose window came with its parent's gets its band at the next build.
        if (toolBar->GetHandle() && std::find(m_banded.begin(), m_banded.end(), toolBar.get()) == m_banded.end())
            AddBand(*toolBar);
    }
}

// Must follow Fill, because the band's minimum size comes from the size of the buttons already in
// the control.
void ToolBarCollection::AddBand(ToolBar& toolBar)
{
    auto* band = new TCoolBand(&toolBar, u"", m_toolBars.size() < 2 ? 0 : RBBS_FIXEDSIZE, UINT(toolBar.GetId()));
    band->MinChildSize = toolBar.MaxSize();
    // A minimum width of 0 lets the rebar shrink the other toolbars below their full width; the
    // minimum height stays.
    if (toolBar.Name() != kStartStopToolbarName)
        band->MinChildSize.cx = 0;
    // The plain pointer stays valid while m_toolBars grows, since the vector moves the owning
    // pointers and not the toolbars.
    m_banded.push_back(&toolBar);
    InsertBand(band);
}

void ToolBarCollection::UpdateAll()
{
    for (const auto& toolBar : m_toolBars)
        toolBar->UpdateButtons();
}

} // namespace Quon

namespace {

// An item without a text doesn't count as hidden here, even if it isn't shown.
bool IsHiddenItem(const Quon::MenuItem& item) { return !item.IsShown() && !item.MenuText().IsEmpty(); }

Kel::String ShownText(const Kel::String& text)
{
    // An entry without a shortcut shows no trailing tab.
    if (text.Length() > 0 && text[text.Length() - 1] == u'\t')
        return text.Mid(0, text.Length() - 1);
    return text;
}

} // namespace

void AppendMenuItem(HMENU menu, const Quon::MenuItem& item)
{
    // Comes before the hidden test, so a hidden item still contributes its separator.
    if (item.HasSeparatorBefore())
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    if (IsHiddenItem(item) || !item.IsTextItem())
        return;
    if (const auto* submenu = dynamic_cast<const Quon::Menu*>(&item)) {
        HMENU popup = CreatePopupMenu();
        // Calls back into AppendMenuItem for each child, so nested submenus are built depth first.
        // Once attached, the popup is destroyed along with the menu that holds it.
        AppendMenuItems(popup, *submenu);
        AppendMenu(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), submenu->GetText(false).c_str());
    } else if (const auto* entry = dynamic_cast<const Quon::MenuEntry*>(&item)) {
        // The cast through UINT keeps a negative id from being sign-extended to 64 bits.
        AppendMenu(menu, MF_STRING, UINT_PTR(UINT(entry->MenuId())), ShownText(entry->GetText(true)).c_str());
    }
}

void AppendMenuItems(HMENU menu, const Quon::Menu& submenu)
{
    for (const Quon::MenuItem* child = submenu.FirstChild(); child; child = child->NextItem())
        AppendMenuItem(menu, *child);
}
