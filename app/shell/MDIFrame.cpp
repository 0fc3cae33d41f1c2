/*
 * Runs the main window and turns the command registry's contents into menus, toolbars,
 * accelerators and the tray icon's popup. A change of context or commands leads to
 * RebuildCommandUI, which gathers the current commands with the active document's overrides and
 * builds anew only when that list differs. A chosen id goes through EvCommand, where a focused
 * edit control may take it before the registry does; EvCommandEnable asks the same routing, so
 * that an item's state fits what choosing it does. The window's place is read in the constructor
 * and written at closing. Files handed over while a modal window runs wait in a queue until the
 * frame is enabled again.
 */
#include "app/shell/MDIFrame.h"

#include <cstring>

#include "app/shell/ColourLibrary.h"
#include "app/shell/AccessDlg.h"
#include "app/shell/AppFileOpener.h"
#include "app/documents/manager/DocManFace.h"
#include "framework/client/messages/TypedMessages.h"
#include "base/winops/SysColors.h"
#include "app/shell/KymarView.h"
#include "app/shell/MDIChild.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/docagg/ContextClass.h"
#include "framework/windows/ApplicationVisible.h"
#include "base/containers/SmartPtr.h"
#include "framework/appinterfaces/Application.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/ole/ClipboardFormats.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/ClassName.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/clipboard/Clipboard.h"
#include "platform/ui/controls/PopupMenu.h"
#include "platform/kernel/Atom.h"
#include "platform/registry/Registry.h"
#include "base/system/RegistryKey.h"
#include "platform/ui/Application.h"
#include "base/bootlog/BootLog.h"
#include "platform/ui/DropFiles.h"
#include "platform/resource/Resource.h"

namespace {

// The first frame made takes this pointer and only that frame clears it, so whoever asks for the
// frame has to expect null.
KymarMDIFrame* g_frame = nullptr;

constexpr char16_t kPositionValue[] = u"Position";
// A 2-byte maximised flag followed by left, top, width and height at 4 bytes each: 2 + 4 * 4 = 18,
// with the fields at offsets 0, 2, 6, 10 and 14.
constexpr size_t kPositionSize = 18;
constexpr UINT kProductNameStringId = 10448;
// Room for the longest path a later start hands over, so that none is opened cut short.
constexpr int kHandOffPathLength = 4097;
// Only a first reservation; the list grows past it when there are more keys.
constexpr size_t kFirstAcceleratorRoom = 32;

TQuonId ContextChangedId() { return Quon::kContextChangedEvent; }
TQuonId CommandsChangedId() { return Quon::kCommandsChangedEvent; }

Kel::COMPtr<IQuonApplication> Application()
{
    Kel::COMPtr<IQuonApplication> application;
    if (FAILED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                                application.ClearForOutputVoid())))
        application.Reset();
    return application;
}

// A failure anywhere on the way reads as off, so a setting counts only when it can be read and is
// true.
bool AppSettingOn(const char16_t* path)
{
    Kel::COMPtr<IQuonApplication> application = Application();
    Kel::COMPtr<IXMLSettings> settings;
    if (!application || FAILED(application->GetAppSettings(settings.ClearForOutput())) || !settings)
        return false;
    VARIANT_BOOL value = VARIANT_FALSE;
    return SUCCEEDED(settings->GetBoolean(Kel::String(path).Interface(), &value)) && value != VARIANT_FALSE;
}

Kel::String ProgramText(UINT id) { return Kel::LoadStringResource(resource::ProgramModule(), id, false); }

// Compares the objects and their order, not their contents; the same commands in another order
// count as a change.
bool SameCommands(const std::vector<Kel::COMPtr<IQuonCommand>>& a, const std::vector<Kel::COMPtr<IQuonCommand>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].get() != b[i].get())
            return false;
    return true;
}

// A command made from a menu path alone: a group's placeholder or a separator. It has no
// flags of its own, yet it orders the main menu's groups and parts them.
bool PlacesMenuGroup(IQuonCommand* command)
{
    TQuonId id = 0;
    Kel::String path, text;
    command->GetId(&id);
    command->GetMenuPath(Kel::StringOutArg(path));
    command->GetMenuText(Kel::StringOutArg(text));
    // A real command drops out here by its id or its text.
    if (id != 0 || path.IsEmpty() || !text.IsEmpty())
        return false;
    const std::u16string_view view = path.View();
    const size_t bar = view.rfind(u'|');
    const std::u16string_view last = bar == std::u16string_view::npos ? view : view.substr(bar + 1);
    // "File|^PRINT" ends in "^PRINT" and is a group's placeholder; "File|-^PRINT" is a separator,
    // since "-" stands before the caret; "File|Open" is neither.
    return last.starts_with(u'^') || last.substr(0, last.find(u'^')) == u"-";
}

// Separators that stand first, last or after another one go, in every submenu.
void CleanSeparators(HMENU menu)
{
    // Submenus are cleaned first, each by itself; one left empty keeps its place in its parent.
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        if (HMENU popup = GetSubMenu(menu, i))
            CleanSeparators(popup);
    // A popup's state carries its item count in the high byte, where MF_SEPARATOR lies too.
    auto isSeparator = [menu](int i) {
        const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
        return !(state & MF_POPUP) && (state & MF_SEPARATOR) != 0;
    };
    // After a deletion the index stays, because the next item has moved into its place. Separator,
    // Open, separator, separator, Exit, separator becomes Open, separator, Exit, separator here,
    // and the last loop takes the one at the end.
    for (int i = 0; i < GetMenuItemCount(menu);) {
        if (isSeparator(i) && (i == 0 || isSeparator(i - 1))) {
            DeleteMenu(menu, UINT(i), MF_BYPOSITION);
            continue;
        }
        ++i;
    }
    while (GetMenuItemCount(menu) > 0 && isSeparator(GetMenuItemCount(menu) - 1))
        DeleteMenu(menu, UINT(GetMenuItemCount(menu) - 1), MF_BYPOSITION);
}

// The system ignores case in window class names, so "EDIT" and "Edit" have to match alike.
bool IsPlainEditClass(const std::u16string& name)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    std::u16string folded;
    for (char16_t c : name)
        folded += lower(c);
    return folded == u"edit";
}

// The prefix takes in names with a version in them, such as RichEdit20W.
bool IsEditClass(const std::u16string& name) { return IsPlainEditClass(name) || name.rfind(u"RichEdit", 0) == 0; }

// An enabler for another command id that hands its answers to the enabler it stands for.
class TCommandEnablerRedirect final : public TCommandEnabler {
public:
    // Takes over the target's receiver, so the window layer looks for a handler from the same
    // window while asking about another id.
    TCommandEnablerRedirect(TCommandEnabler& target, UINT id) : TCommandEnabler(id, target.GetReceiver()), m_target(target) {}
    void Enable(bool enable) override
    {
        // The base call marks the command as handled for the window layer; the second call changes
        // the item actually shown.
        TCommandEnabler::Enable(enable);
        m_target.Enable(enable);
    }
    void SetText(const char16_t* text) override { m_target.SetText(text); }
    void SetCheck(int state) override { m_target.SetCheck(state); }

private:
    // Held by reference, so the redirect must not outlive its target; EvCommandEnable keeps it on
    // the stack for one call.
    TCommandEnabler& m_target;
};

// Asks only whether text is on offer, without fetching it. A clipboard that cannot be reached
// counts as holding none.
bool ClipboardHoldsText()
{
    Kel::COMPtr<IDataObject> data;
    if (FAILED(OleGetClipboard(data.ClearForOutput())) || !data)
        return false;
    for (UINT format : {CF_UNICODETEXT, CF_TEXT}) {
        FORMATETC wanted{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (data->QueryGetData(&wanted) == S_OK)
            return true;
    }
    return false;
}

} // namespace

KymarMDIFrame* GetKymarMDIFrame() { return g_frame; }

QUON_BEGIN_EVENT_TABLE(KymarMDIFrame, AppMessageHandler)
Quon::ObserverEntry<&KymarMDIFrame::OnContextChanged>(&ContextChangedId),
Quon::ObserverEntry<&KymarMDIFrame::OnCommandsChanged>(&CommandsChangedId),
QUON_END_EVENT_TABLE(KymarMDIFrame, AppMessageHandler)

DEFINE_RESPONSE_TABLE2(KymarMDIFrame, TDecoratedMDIFrame, TMDIFrame)
    EV_WM_CLOSE,
    EV_MESSAGE(WM_SYSCOLORCHANGE, EvSysColorChangeMessage),
    EV_COMMAND(Quon::kAccessDialogCommand, CmAccess),
    EV_WM_SIZING,
    EV_WM_ENABLE,
    EV_MESSAGE(Quon::kTrayCallbackMessage, EvTrayNotify),
    EV_MESSAGE(Quon::kFileHandOffMessage, EvFileHandOff),
    EV_MESSAGE(Quon::kShowMessageMessage, EvShowMessage),
    EV_MESSAGE(WM_ACTIVATEAPP, EvActivateApp),
END_RESPONSE_TABLE;

KymarMDIFrame::KymarMDIFrame(const char16_t* title, TMDIClient& client, bool trackMenuSelection, TModule* module,
                             const Kel::String& registryPath)
    : TWindow(static_cast<TWindow*>(nullptr), title, module),
      TFrameWindow(nullptr, title, &client, false, module),
      TDecoratedMDIFrame(title, client, trackMenuSelection, module),
      m_registryPath(registryPath)
{
    if (!g_frame)
        g_frame = this;
    m_registry = GetCommandRegistry();
    // An empty menu from the start, so there is a valid handle before the first rebuild puts a
    // filled one in its place.
    m_trayMenu = CreatePopupMenu();
    m_toolBars = std::make_unique<Quon::ToolBarCollection>(this, Quon::kToolBarCollectionId);
    Insert(*m_toolBars, TDecoratedFrame::Top);
    Attr.AccelTable = TResId(u"FrameWndAccels");
    // Has to run before the window is created, as it fills in the creation attributes.
    ReadPosition();
    if (m_registry) {
        Kel::COMPtr<ISubject> subject;
        if (SUCCEEDED(m_registry->QueryInterface(ISubject::iid, subject.ClearForOutputVoid())) && subject)
            subject->AttachObserver(static_cast<IObserver*>(this));
    }
    if (AppSettingOn(Kel::kAppSettingNotifyIcon)) {
        // Static, so that the pointer given to the icon stays valid for as long as the icon lives.
        static const Kel::String tip = ProgramText(kProductNameStringId);
        m_trayIcon = std::make_unique<TTrayIcon>(*this, Quon::kTrayCallbackMessage, 0, tip.c_str());
    }
}

// The tray icon goes while the window it reports to still exists, and the observer is detached
// before the toolbars and commands that a rebuild would use are freed. The frame pointer is
// cleared last, so that children destroyed along with the window can still reach the frame.
KymarMDIFrame::~KymarMDIFrame()
{
    if (m_trayIcon)
        m_trayIcon->Hide();
    if (m_registry) {
        Kel::COMPtr<ISubject> subject;
        if (SUCCEEDED(m_registry->QueryInterface(ISubject::iid, subject.ClearForOutputVoid())) && subject)
            subject->DetachObserver(static_cast<IObserver*>(this));
    }
    if (AppFileOpener* application = AppFileOpener::Instance())
        application->SaveKeptDefaultSettings();
    if (GetHandle())
        Destroy();
    if (m_trayMenu)
        DestroyMenu(m_trayMenu);
    m_trayIcon.reset();
    m_toolBars.reset();
    m_commands.reset();
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);
    if (g_frame == this)
        g_frame = nullptr;
}

void KymarMDIFrame::ReadPosition()
{
    Kel::RegistryKey key;
    // The default for a first start: the bytes 1, 0 read as a flag of 1, so maximised, with a
    // rectangle of zeros.
    BYTE record[kPositionSize] = {1, 0};
    if (!m_registryPath.IsEmpty() && key.Create(false, m_registryPath.c_str())) {
        DWORD type = 0;
        DWORD size = kPositionSize;
        BYTE stored[kPositionSize] = {};
        // Only a binary value of exactly 18 bytes is taken; anything else is overwritten with the
        // default. Reading into a separate buffer keeps a failed read from spoiling that default.
        if (RegQueryValueExW(key.Handle(), kPositionValue, nullptr, &type, stored, &size) == ERROR_SUCCESS &&
            type == REG_BINARY && size == kPositionSize)
            std::memcpy(record, stored, kPositionSize);
        else
            RegSetValueExW(key.Handle(), kPositionValue, 0, REG_BINARY, record, kPositionSize);
    }
    uint16_t maximised = 0;
    // The 4-byte fields start at offset 2 and so are not aligned, hence the byte copies.
    std::memcpy(&maximised, record, 2);
    m_position.maximised = maximised != 0;
    std::memcpy(&m_position.left, record + 2, 4);
    std::memcpy(&m_position.top, record + 6, 4);
    std::memcpy(&m_position.width, record + 10, 4);
    std::memcpy(&m_position.height, record + 14, 4);

    // A stored place on no screen comes back on the nearest work area.
    TRect place(m_position.left, m_position.top, m_position.left + m_position.width,
                m_position.top + m_position.height);
    // An empty rectangle, such as the default record's, is not moved onto a screen.
    if (m_position.width > 0 && m_position.height > 0)
        BringOntoMonitor(place);
    Attr.X = place.left;
    Attr.Y = place.top;
    Attr.W = place.Width();
    Attr.H = place.Height();
    // Kept for Create, which applies it once the window exists.
    m_place = place;
    TApplication* application = GetApplicationObject();
    // Only an ordinary start becomes maximised; one asked to start minimised or hidden stays so.
    // CW_USEDEFAULT lets the system choose the size to restore to, and also tells Create not to
    // apply the stored place.
    if (m_position.maximised && application && application->nCmdShow == SW_SHOWNORMAL) {
        application->nCmdShow = SW_SHOWMAXIMIZED;
        Attr.X = Attr.Y = 0;
        Attr.W = Attr.H = CW_USEDEFAULT;
    }
}

void KymarMDIFrame::WritePosition()
{
    Kel::RegistryKey key;
    if (m_registryPath.IsEmpty() || !key.Create(false, m_registryPath.c_str()))
        return;
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement fails unless the length is set beforehand.
    placement.length = sizeof placement;
    GetWindowPlacement(GetHandle(), &placement);
    // The stored rectangle is the outer one, as SetWindowPos places it.
    const TRect normal = IsZoomed() || IsIconic() ? TRect(placement.rcNormalPosition) : GetWindowRect();
    BYTE record[kPositionSize] = {};
    // A window closed while minimised is stored as not maximised and so comes back at its normal
    // size.
    const uint16_t maximised = IsZoomed() ? 1 : 0;
    // Width and height are stored, not the far corner: a window from 100, 50 to 900, 650 becomes
    // 100, 50, 800, 600, and ReadPosition adds them back.
    const int32_t values[4] = {normal.left, normal.top, normal.Width(), normal.Height()};
    std::memcpy(record, &maximised, 2);
    std::memcpy(record + 2, values, sizeof values);
    RegSetValueExW(key.Handle(), kPositionValue, 0, REG_BINARY, record, kPositionSize);
}

// The stored place is applied only to a window in its normal state: a maximised start has left
// CW_USEDEFAULT in the width, and an empty record has a width of 0.
bool KymarMDIFrame::Create()
{
    if (!TDecoratedMDIFrame::Create())
        return false;
    // The creation attributes place the window inside its frame; the stored place is the
    // outer rectangle, which the shown window takes.
    if (Attr.W != CW_USEDEFAULT && m_place.Width() > 0 && m_place.Height() > 0 && !IsZoomed() && !IsIconic())
        SetWindowPos(nullptr, m_place.left, m_place.top, m_place.Width(), m_place.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void KymarMDIFrame::SetupWindow()
{
    // The drawing code's cached colours are the system's from the main window on.
    Kel::LoadSysColors();
    TDecoratedMDIFrame::SetupWindow();
    // Drops on the client area arrive here as well, since the client passes them up to its parent.
    DragAcceptFiles(GetHandle(), TRUE);
    // The toolkit's tray icon leaves no stale icons behind, so nothing repairs them here.
    if (m_trayIcon)
        m_trayIcon->Show();
    // OnCommandsChanged ignores changes until there is a handle, so the change announced here
    // brings the first menus and toolbars.
    NotifyCommandsChanged();
}

void KymarMDIFrame::EvClose()
{
    // Written before the base class acts, while the window still exists; the place is therefore
    // stored even when the close is then refused.
    WritePosition();
    TDecoratedMDIFrame::EvClose();
}

// A rebar changes height when its bands wrap or move to another row, but the frame's layout knows
// only the height it was given. Other notifications go to the base class.
LRESULT KymarMDIFrame::EvNotify(UINT id, NMHDR& info)
{
    if (int(id) == Quon::kToolBarCollectionId && info.code == RBN_HEIGHTCHANGE && m_toolBars->GetHandle()) {
        // The rebar's new height becomes its fixed height in the frame's layout.
        TLayoutMetrics metrics;
        // The present metrics are read first, so that only the height changes and the other
        // constraints stay.
        GetChildLayoutMetrics(*m_toolBars, metrics);
        metrics.Height.Absolute(lmHeight, m_toolBars->GetWindowRect().Height());
        SetChildLayoutMetrics(*m_toolBars, metrics);
        Layout();
        return 0;
    }
    return TDecoratedMDIFrame::EvNotify(id, info);
}

void KymarMDIFrame::CmAccess()
{
    AccessDlg dialog(this);
    RunAccessChoice(dialog.Execute());
}

// Data buffering is run by the manager directly; the other three choices become a message for the
// active view. Any other value, and a missing manager or handler, ends without effect.
void KymarMDIFrame::RunAccessChoice(int choice)
{
    KymarDocManFace* manager = KymarDocManFace::Instance();
    if (!manager)
        return;
    TQuonId message = 0;
    switch (choice) {
    case Quon::kAccessMenuEditor:
        message = Quon::kMsgEditMenus;
        break;
    case Quon::kAccessDefaultSettings:
        message = Quon::kMsgDefaultSettings;
        break;
    case Quon::kAccessSaveAs:
        message = Quon::kMsgSaveAs;
        break;
    case Quon::kAccessDataBuffering:
        manager->DataBufferingCommand();
        return;
    default:
        return;
    }
    IMessageHandler* target = manager->GetMessageHandler();
    if (!target)
        return;
    Kel::COMPtr<IMessage> sent(new ActiveViewSpecificMessage(message, Quon::kAccessMessageFlags));
    QuonMessageSender sender;
    sender.SendMessage(target, sent.get());
}

LRESULT KymarMDIFrame::EvSysColorChangeMessage(WPARAM wParam, LPARAM lParam)
{
    // The toolkit handles the change first, then the program's own cached colours are read again.
    DefaultProcessing(WM_SYSCOLORCHANGE, wParam, lParam);
    Kel::LoadSysColors();
    InitColourLibrary(false);
    return 0;
}

// Moves the dragged side so that the opposite edge stays put. With a minimum width of 400 and a
// rectangle from 500 to 700, a drag on the left edge gives 300 to 700, and one on the right edge
// 500 to 900.
void KymarMDIFrame::EvSizing(UINT edge, TRect& rect)
{
    if (rect.Width() >= Quon::kFrameMinWidth && rect.Height() >= Quon::kFrameMinHeight)
        return;
    const bool growsTop = edge == WMSZ_LEFT || edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool growsLeft = edge == WMSZ_LEFT || edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    if (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT)
        return;
    if (rect.Height() < Quon::kFrameMinHeight) {
        if (growsTop)
            rect.top = rect.bottom - Quon::kFrameMinHeight;
        else
            rect.bottom = rect.top + Quon::kFrameMinHeight;
    }
    if (rect.Width() < Quon::kFrameMinWidth) {
        if (growsLeft)
            rect.left = rect.right - Quon::kFrameMinWidth;
        else
            rect.right = rect.left + Quon::kFrameMinWidth;
    }
}

// Popup windows are top-level, so disabling the frame does not stop input to them and each is
// switched by hand. Ordinary child windows are blocked along with the frame.
void KymarMDIFrame::EnablePopups(bool enable)
{
    for (TWindow* child : GetChildren()) {
        HWND handle = child->GetHandle();
        // The running modal window is left out, or the user could no longer answer it.
        if (!handle || handle == m_modalWindow || !(DWORD(GetWindowLong(handle, GWL_STYLE)) & WS_POPUP))
            continue;
        // A dialog being executed disables the frame before its modal loop starts.
        auto* dialog = dynamic_cast<TDialog*>(child);
        if (child->IsFlagSet(wfModalWindow) || (dialog && dialog->IsModal()))
            continue;
        ::EnableWindow(handle, enable);
    }
}

void KymarMDIFrame::EvEnable(bool enabled)
{
    EnablePopups(enabled);
    if (enabled && !m_waitingFiles.empty() && Kel::IsApplicationVisible()) {
        std::deque<std::u16string> waiting;
        // The queue is emptied into a local first: opening a file can run a dialog, which disables
        // and enables the frame and so comes back here, and the same files would be opened again.
        waiting.swap(m_waitingFiles);
        for (const std::u16string& path : waiting)
            OpenHandedFile(path);
    }
}

void KymarMDIFrame::OpenHandedFile(const std::u16string& path)
{
    if (AppFileOpener* application = AppFileOpener::Instance())
        application->OpenFile(path.c_str());
}

// The path arrives as a global atom in the low word of wParam; an atom without a name is ignored.
// The answer is 0 in every case, so it does not tell the sender whether the file was opened.
LRESULT KymarMDIFrame::EvFileHandOff(WPARAM wParam, LPARAM)
{
    char16_t path[kHandOffPathLength] = {};
    if (!GlobalGetAtomNameW(ATOM(wParam & 0xFFFF), path, kHandOffPathLength))
        return 0;
    // While the application is hidden the file is logged and dropped, not queued.
    if (!Kel::IsApplicationVisible()) {
        Kel::String line(u"Not opened while the application is hidden: ");
        line += Kel::String(std::u16string_view(path));
        BootLogLine(std::u16string_view(line.c_str(), size_t(line.Length())));
        return 0;
    }
    // While a modal window runs the file waits for the modal state to end.
    if (!IsWindowEnabled() || m_modalWindow) {
        m_waitingFiles.emplace_back(path);
        return 0;
    }
    OpenHandedFile(path);
    return 0;
}

// Only a number travels in the message, so the box opens from the message loop and not inside the
// caller. Numbers count upwards, so a message whose text is already gone finds no other text by
// mistake.
void KymarMDIFrame::PostMessageText(const Kel::String& text)
{
    const LPARAM number = m_nextMessageText++;
    m_messageTexts[number] = text.ToU16String();
    PostMessage(Quon::kShowMessageMessage, 0, number);
}

LRESULT KymarMDIFrame::EvShowMessage(WPARAM, LPARAM lParam)
{
    // The parameter only names a text this frame keeps; it is never read as an address.
    auto found = m_messageTexts.find(lParam);
    if (found == m_messageTexts.end())
        return 0;
    // Taken out of the map before the box opens, since the box runs a message loop of its own in
    // which more texts can be added and shown.
    const std::u16string text = std::move(found->second);
    m_messageTexts.erase(found);
    // With the frame disabled or the application hidden the text is dropped without a box.
    if (IsWindowEnabled() && Kel::IsApplicationVisible())
        MessageBox(GetHandle(), text.c_str(), GetCaption().c_str(), MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

// GetParent gives a popup window's owner, so the climb from a floating window owned by the frame
// ends at the frame. The frame itself needs no raising and gives false, as does a null window.
bool KymarMDIFrame::RaisesOnActivation(HWND active) const
{
    if (!active || active == GetHandle())
        return false;
    HWND root = active;
    for (HWND up = ::GetParent(root); up; up = ::GetParent(up))
        root = up;
    return root == GetHandle();
}

// A nonzero wParam means that this application gains activation. The flags change the stacking
// order alone, so the floating window stays the active one.
LRESULT KymarMDIFrame::EvActivateApp(WPARAM wParam, LPARAM lParam)
{
    // Coming back to a floating window or dialog brings the frame up behind it, not left
    // under other programs' windows.
    if (wParam && RaisesOnActivation(::GetActiveWindow()))
        SetWindowPos(nullptr /* the top */, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return DefaultProcessing(WM_ACTIVATEAPP, wParam, lParam);
}

LRESULT KymarMDIFrame::EvTrayNotify(WPARAM, LPARAM lParam)
{
    if (UINT(lParam) == WM_RBUTTONUP) {
        // The frame has to be in the foreground before the menu opens, or a click elsewhere would
        // not close the menu.
        SetForegroundWindow(GetHandle());
        // While a modal window has the frame disabled no menu opens, though the program still
        // comes forward.
        if (IsWindowEnabled() && m_trayMenu) {
            POINT cursor{};
            GetCursorPos(&cursor);
            ::TrackPopupMenu(m_trayMenu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, GetHandle());
        }
        // The usual companion to a tray menu: a harmless message posted after it lets the menu's
        // end take effect, so that the next one opens properly.
        PostMessage(WM_NULL);
    }
    return 1;
}

void KymarMDIFrame::OnCommandsChanged()
{
    if (GetHandle())
        RebuildCommandUI();
}

HRESULT KymarMDIFrame::Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data)
{
    // Handled here because the event's data is needed: it is the new context object, or null for
    // none.
    if (eventId == Quon::kContextChangedEvent) {
        m_context = static_cast<IUnknown*>(data);
        RebuildCommandUI();
        return S_OK;
    }
    return AppMessageHandler::Notify(subject, eventId, cookie, data);
}

// The overrides are those of the active child's document. A missing link on the way, be it client,
// child or view, gives null, which callers take as no overrides.
const Quon::CommandOverrideTable* KymarMDIFrame::ActiveOverrides() const
{
    TMDIClient* client = GetMDIClient();
    auto* child = client ? dynamic_cast<KymarMDIChild*>(client->GetActiveMDIChild()) : nullptr;
    KymarView* view = child ? child->GetKymarView() : nullptr;
    return view ? view->GetDocumentMenuSettings() : nullptr;
}

Kel::COMPtr<IQuonCommand> KymarMDIFrame::CommandOfMenuId(UINT menuId) const
{
    Kel::COMPtr<IQuonCommand> command;
    if (!m_registry || FAILED(m_registry->GetCommandByMenuId(menuId, command.ClearForOutput())) || !command)
        return {};
    if (const Quon::CommandOverrideTable* overrides = ActiveOverrides()) {
        // Apply may exchange the command through the pointer, so the reference is let go into a
        // raw pointer and whatever comes back is taken over, without counting twice.
        IQuonCommand* raw = command.Detach();
        overrides->Apply(&raw);
        command.Attach(raw);
    }
    return command;
}

// Builds all the command surfaces from one list, so that toolbars, menus and keys agree with each
// other. Without a context description the registry is asked with null.
void KymarMDIFrame::RebuildCommandUI()
{
    if (!m_registry)
        return;
    Kel::COMPtr<IQuonContextDescription> description;
    Kel::COMPtr<IQuonContextClass> contexts;
    if (IObjectFactory* factory = GetObjectFactory();
        factory && SUCCEEDED(factory->GetClassObject(Quon::kClassContext, IQuonContextClass::iid,
                                                     contexts.ClearForOutputVoid())) && contexts)
        contexts->GetContextDescription(m_context.get(), description.ClearForOutput());
    const Quon::CommandOverrideTable* overrides = ActiveOverrides();

    auto list = std::make_unique<std::vector<Kel::COMPtr<IQuonCommand>>>();
    Kel::COMPtr<IQuonEnumCommand> commands;
    if (SUCCEEDED(m_registry->EnumCommands(description.get(), commands.ClearForOutput())) && commands) {
        IQuonCommand* command = nullptr;
        ULONG fetched = 0;
        // Each fetched command comes with a reference; the overrides act on it before Attach hands
        // that reference to the list.
        while (commands->Next(1, &command, &fetched) == S_OK && fetched == 1) {
            if (overrides)
                overrides->Apply(&command);
            Kel::COMPtr<IQuonCommand> held;
            held.Attach(command);
            list->push_back(std::move(held));
        }
    }
    // An unchanged list ends the work here, so repeated notifications do not rebuild the menus and
    // toolbars. The comparison comes after the overrides, so a document with other overrides
    // counts as a change.
    if (m_commands && SameCommands(*m_commands, *list))
        return;
    m_commands = std::move(list);

    // Borrowed pointers, valid only while m_commands holds its references.
    std::vector<IQuonCommand*> raw;
    raw.reserve(m_commands->size());
    for (const auto& command : *m_commands)
        raw.push_back(command.get());
    m_toolBars->Build(raw);
    if (m_context)
        m_toolBars->UpdateAll();

    Quon::Menu mainMenu;
    Quon::Menu trayMenu;
    std::vector<ACCEL> accelerators;
    accelerators.reserve(kFirstAcceleratorRoom);
    for (IQuonCommand* command : raw) {
        ULONG flags = 0;
        command->GetFlags(&flags);
        // Hidden commands get neither a menu entry nor a key, though they were in the list given
        // to the toolbars.
        if (flags & Quon::kCommandHidden)
            continue;
        // The two menus do not exclude each other: a command with both flags goes into both.
        if (flags & Quon::kCommandInPopupMenu)
            trayMenu.AddCommand(command);
        // Placeholders and separators carry no flags, so the flag test alone would lose them and
        // with them the order of the groups.
        if ((flags & Quon::kCommandInMenu) || PlacesMenuGroup(command))
            mainMenu.AddCommand(command);
        ACCEL entry;
        uint16_t key = 0, menuId = 0;
        // A key of 0 means that the command has no accelerator. The entry carries the menu id, so
        // a keystroke arrives in EvCommand just like a menu choice.
        if (SUCCEEDED(command->GetAccelerator(&entry.fVirt, &key, &menuId)) && key != 0) {
            entry.key = key;
            entry.cmd = menuId;
            accelerators.push_back(entry);
        }
    }
    HACCEL table = CreateAcceleratorTable(accelerators.data(), int(accelerators.size()));
    // The new table is set before the old one is destroyed, so the window is never left with a
    // dead handle.
    SetAcceleratorTable(table);
    if (m_accelerators)
        DestroyAcceleratorTable(m_accelerators);
    m_accelerators = table;

    HMENU bar = CreateMenu();
    AppendMenuItems(bar, mainMenu);
    // Only a finished menu shows which separators have nothing beside them, so the cleaning comes
    // after all items are in.
    CleanSeparators(bar);
    // All top-level items are counted into the first menu group, and the other five groups are
    // empty.
    SetMenuDescr(TMenuDescr(bar, GetMenuItemCount(bar), 0, 0, 0, 0, 0));

    if (m_trayIcon) {
        HMENU tray = CreatePopupMenu();
        AppendMenuItems(tray, trayMenu);
        CleanSeparators(tray);
        if (m_trayMenu)
            DestroyMenu(m_trayMenu);
        m_trayMenu = tray;
    }
}

// Decides whether a command is meant for the edit control that has the focus, and how to deliver
// it. Running and enabling both ask here; false leaves the command to the registry.
bool KymarMDIFrame::RouteEditCommand(UINT menuId, EditRoute& route) const
{
    HWND focus = GetFocus();
    if (!focus || !IsEditClass(GetWindowClassName(focus)))
        return false;
    // The overrides are already applied, so the id compared below is that of the command now
    // standing in the menu.
    Kel::COMPtr<IQuonCommand> command = CommandOfMenuId(menuId);
    TQuonId id = 0;
    if (!command || FAILED(command->GetId(&id)))
        return false;
    static constexpr struct {
        TQuonId command;
        UINT message;
        UINT owlCommand;
    } kRoutes[] = {
        {Quon::kEditCut, WM_CUT, Quon::CM_EDITCUT},
        {Quon::kEditCopy, WM_COPY, Quon::CM_EDITCOPY},
        {Quon::kEditPaste, WM_PASTE, Quon::CM_EDITPASTE},
        {Quon::kEditClear, WM_CLEAR, Quon::CM_EDITCLEAR},
        // Select All (Ctrl+A) in an edit selects the edit's text, whatever kind of edit it is.
        {Quon::kEditSelectAll, EM_SETSEL, 0},
    };
    for (const auto& entry : kRoutes) {
        if (entry.command != id)
            continue;
        route.focus = focus;
        // An edit window of the frame that answers the window layer's command gets it.
        TWindow* window = TWindow::FromHandle(focus);
        // Select All has no window layer command, so it goes out as an edit message even to the
        // frame's own edits.
        const bool frameWindow = entry.owlCommand && window && ::IsChild(GetHandle(), focus) &&
                                 window->HasCommandHandler(entry.owlCommand);
        // Exactly one of message and owlCommand ends up nonzero. Cut in an edit whose window
        // answers CM_EDITCUT gives message 0 and that command; in another edit it gives WM_CUT and
        // 0.
        route.message = frameWindow ? 0 : entry.message;
        // EM_SETSEL from 0 to -1 selects the whole text; EvCommand supplies the 0 as wParam.
        route.lParam = entry.message == EM_SETSEL ? -1 : 0;
        route.owlCommand = frameWindow ? entry.owlCommand : 0;
        return true;
    }
    return false;
}

LRESULT KymarMDIFrame::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // Ids outside the registry's range belong to the window layer.
    if (!IsCommandMenuId(id))
        return TDecoratedMDIFrame::EvCommand(id, control, notifyCode);
    Kel::COMPtr<IQuonCommand> command = CommandOfMenuId(id);
    ULONG flags = 0;
    // Tested before the edit route, so a locked command does not reach an edit control either.
    if (command && SUCCEEDED(command->GetFlags(&flags)) && (flags & Quon::kCommandLocked)) {
        MessageBox(GetHandle(), ProgramText(Quon::kCommandLockedStringId).c_str(),
                   ProgramText(Quon::kCommandNotAvailableStringId).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    EditRoute route;
    if (RouteEditCommand(id, route)) {
        if (route.message)
            ::SendMessage(route.focus, route.message, 0, route.lParam);
        else
            TDecoratedMDIFrame::EvCommand(route.owlCommand, nullptr, 0);
        return 0;
    }
    // A command found here implies a registry, since CommandOfMenuId returns nothing without one.
    if (command)
        m_registry->DoMenuCommand(id);
    return 0;
}

void KymarMDIFrame::EvCommandEnable(TCommandEnabler& enabler)
{
    const UINT id = enabler.GetId();
    if (!IsCommandMenuId(id) || !m_registry)
        return TDecoratedMDIFrame::EvCommandEnable(enabler);
    // Tooltips are asked for through an enabler as well; here only the text matters, not the
    // state.
    if (auto* tip = dynamic_cast<TTooltipEnabler*>(&enabler)) {
        Kel::String text;
        // An answer of 0 means that the id is in use; free ids and failed lookups fall back to the
        // base class.
        if (m_registry->IsFreeMenuId(id) == 0 && SUCCEEDED(m_registry->GetToolTipText(id, text.OutArg())))
            return tip->SetText(text.c_str());
        return TDecoratedMDIFrame::EvCommandEnable(enabler);
    }
    Kel::COMPtr<IQuonCommand> command = CommandOfMenuId(id);
    EditRoute route;
    // An edit control's command is settled here without asking the registry for its state.
    if (command && RouteEditCommand(id, route)) {
        Kel::String text;
        command->GetMenuText(text.OutArg());
        enabler.SetText(text.c_str());
        if (route.owlCommand) {
            TCommandEnablerRedirect redirected(enabler, route.owlCommand);
            TDecoratedMDIFrame::EvCommandEnable(redirected);
        } else {
            // Paste needs text on the clipboard; the other edit messages are enabled without a
            // look at the selection.
            enabler.Enable(route.message != WM_PASTE || ClipboardHoldsText());
        }
        return;
    }
    if (!command)
        return TDecoratedMDIFrame::EvCommandEnable(enabler);
    Kel::COMPtr<Quon::CommandEnabler> state;
    state.Attach(new Quon::CommandEnabler);
    state->AddRef();
    if (FAILED(m_registry->EnableMenuCommand(id, state.get())))
        return TDecoratedMDIFrame::EvCommandEnable(enabler);
    // An empty text leaves the item's caption as it stands.
    if (!state->Text().IsEmpty()) {
        Kel::String text = state->Text();
        ULONG packed = 0;
        command->GetKey(&packed);
        const Kel::String key = KeyCombination::FromPacked(packed).GetText(false);
        if (!key.IsEmpty()) {
            // The tab puts the key into the menu's right-hand column: "Open" with a key text of
            // "Ctrl+O" becomes "Open", a tab and "Ctrl+O".
            text += u"\t";
            text += key;
        }
        enabler.SetText(text.c_str());
    }
    enabler.Enable(state->IsEnabled());
    enabler.SetCheck(int(state->CheckState()));
}

// Accelerators are translated in the base class, so returning false first lets a plain edit have
// Left, Right and Delete even when a command uses one of them as its key.
bool KymarMDIFrame::PreProcessMsg(MSG& msg)
{
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_LEFT || msg.wParam == VK_RIGHT || msg.wParam == VK_DELETE) &&
        IsPlainEditClass(GetWindowClassName(msg.hwnd)))
        return false;
    return TDecoratedMDIFrame::PreProcessMsg(msg);
}

// Kind 0 asks for the status text and any other kind for the tooltip. The result is the number of
// characters copied without the terminator; where 0 is returned early the buffer is left
// untouched.
int KymarMDIFrame::GetHintText(UINT menuId, char16_t* buffer, int size, int hintKind) const
{
    if (!buffer || size <= 0 || !IsCommandMenuId(menuId) || !m_registry || m_registry->IsFreeMenuId(menuId) != 0)
        return 0;
    Kel::String text;
    HRESULT hr = hintKind == 0 ? m_registry->GetStatusText(menuId, text.OutArg())
                               : m_registry->GetToolTipText(menuId, text.OutArg());
    if (FAILED(hr))
        return 0;
    // One place is kept for the terminator: a text of 12 characters in a buffer of 8 is cut to 7,
    // with the zero at index 7.
    const int n = std::min(text.Length(), size - 1);
    std::copy_n(text.c_str(), n, buffer);
    buffer[n] = 0;
    return n;
}
