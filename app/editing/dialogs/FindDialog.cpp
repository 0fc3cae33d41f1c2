/*
 * Runs a modal dialog that collects a search request and hands it over as a FindDlgMessage when
 * the user accepts. FindClassLookup groups the available criterion classes by category. Choosing
 * one creates a criterion object, whose own small template the nested control moves into the
 * dialog. That object fills and reads those controls and is offered the dialog's window messages
 * before the base class. The order matters: the old criterion reads its controls before they are
 * replaced, and the new one is initialised once its own are in place. RunFindDialog ties this to a
 * document, starting from the stored request.
 */
#include "app/editing/dialogs/FindDialog.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "app/data/interfaces/IKymarData.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/containers/SmartPtr.h"
#include "framework/appinterfaces/Application.h"
#include "framework/client/QuonAccess.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gdi/Pictures.h"

namespace Kymar {
namespace {

// Each of these text ids needs a row in kFindDialogTexts, from which FindDialogText loads it.
constexpr UINT kIdsAnyChannel = 19311;
constexpr UINT kIdsMove = 19314;
constexpr UINT kIdsDataSearch = 19315;
constexpr UINT kIdsCommentSearch = 19316;
constexpr UINT kIdsCurrentChannel = 19317;
constexpr UINT kIdsAfter = 19318;
constexpr UINT kIdsAround = 19319;
constexpr UINT kIdsBefore = 19320;
constexpr UINT kIdsVisible = 19321;
constexpr UINT kIdsLeft = 19322;
constexpr UINT kIdsCentre = 19323;
constexpr UINT kIdsRight = 19324;
constexpr UINT kIdsProgramName = 19173;
constexpr UINT kIdsInvalidSettings = 19174;
constexpr UINT kIdsMarkerSearch = 19177;
constexpr UINT kIdsActivePoint = 19382;
constexpr UINT kIdsDataPoint = 19383;
constexpr double kLongestSpan = 604800.0;
// The same ids serve twice: RegisterDirectionPictures files the drawn pictures under them, and the
// dialog's constructor gives them to the two button gadgets.
constexpr UINT kBackwardPicture = 8016;
constexpr UINT kForwardPicture = 8017;

// The direction buttons' pictures: an arrow to the left (backward) and to the right (forward).
constexpr const char* kBackwardRows[] = {
    "................", "................", "................", "......k.........",
    ".....kk.........", "....kkk.........", "...kkkkkkkkkk...", "..kkkkkkkkkkk...",
    "..kkkkkkkkkkk...", "...kkkkkkkkkk...", "....kkk.........", ".....kk.........",
    "......k.........", "................", "................", "................",
};
constexpr const char* kForwardRows[] = {
    "................", "................", "................", ".........k......",
    ".........kk.....", ".........kkk....", "...kkkkkkkkkk...", "...kkkkkkkkkkk..",
    "...kkkkkkkkkkk..", "...kkkkkkkkkk...", ".........kkk....", ".........kk.....",
    ".........k......", "................", "................", "................",
};

void RegisterDirectionPictures()
{
    // A static local is initialised once per process, so opening the dialog again does not add the
    // pictures a second time.
    static const bool registered = [] {
        static constexpr resource::DrawnPicture pictures[] = {{kBackwardPicture, kBackwardRows},
                                                              {kForwardPicture, kForwardRows}};
        static constexpr resource::PictureInk inks[] = {{'k', RGB(0, 0, 0)}};
        resource::AddDrawnPictures(resource::ProgramModule(), RT_BITMAP_ID, pictures, inks, RGB(192, 192, 192));
        return true;
    }();
    (void)registered;
}

constexpr resource::StringResource kFindDialogTexts[] = {
    {kIdsAnyChannel, u"Any channel"},
    {kIdsMove, u"Move"},
    {kIdsDataSearch, u"Data search"},
    {kIdsCommentSearch, u"Comment search"},
    {kIdsCurrentChannel, u"Current channel"},
    {kIdsAfter, u"After"},
    {kIdsAround, u"Before and after"},
    {kIdsBefore, u"Before"},
    {kIdsVisible, u"Visible"},
    {kIdsLeft, u"Left"},
    {kIdsCentre, u"Centre"},
    {kIdsRight, u"Right"},
    {kIdsProgramName, u"Kymar"},
    {kIdsInvalidSettings,
     u"Some settings are invalid. They are marked with a red exclamation mark and must be corrected."},
    {kIdsMarkerSearch, u"Event marker search"},
    {kIdsActivePoint, u"Active point"},
    {kIdsDataPoint, u"Data point"},
};

// Labels that are never touched again take the id -1. A label whose text or visibility changes at
// run time, such as kDescription or kDirectionLabel, needs its own id to be found.
DialogItemTemplate Label(int id, const char16_t* text, int x, int y, int w, int h = 9)
{
    return DialogItem(kStaticClass, id, text, x, y, w, h, SS_LEFT);
}

// The dialog's constructor passes the address of this template to TDialog, so it is a static local
// that lasts as long as the program and is built on first use.
const DialogTemplate& FindTemplate()
{
    static const DialogTemplate made = [] {
        using D = KymarFindDialog;
        DialogTemplate dialog;
        dialog.caption = u"Find";
        dialog.cx = 330;
        dialog.cy = 214;
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        // Auto radio buttons clear each other within a group when clicked. WS_GROUP on the first
        // one, kPoint, starts that group.
        const DWORD radio = WS_TABSTOP | BS_AUTORADIOBUTTON;
        // LBS_NOTIFY is what makes a list box report LBN_SELCHANGE; without it CategorySelected
        // and CriterionSelected would not run on a click. LBS_SORT must stay out, because a row's
        // index is used directly as an index into the lookup's vectors.
        const DWORD list = WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY;
        // The order of the items is the tab order, and a label's mnemonic moves the focus to the
        // control after it, so each such label must stand directly before its control. The empty
        // statics kSubDialog and kDirectionPlace mark where the nested controls and the direction
        // bar go.
        dialog.items = {
            Label(-1, u"&Channel:", 7, 9, 40),
            DialogItem(u"COMBOBOX", D::kChannel, u"", 50, 7, 150, 13, WS_TABSTOP | CBS_DROPDOWNLIST),
            Label(-1, u"C&ategory:", 7, 25, 90),
            DialogItem(u"LISTBOX", D::kCategory, u"", 7, 35, 100, 52, list),
            Label(-1, u"C&riterion:", 112, 25, 90),
            DialogItem(u"LISTBOX", D::kCriterion, u"", 112, 35, 120, 52, list),
            Label(D::kDescription, u"", 7, 91, 225, 18),
            DialogItem(kStaticClass, D::kSubDialog, u"", 7, 111, 225, 30, SS_LEFT),
            Label(D::kDirectionLabel, u"Direction:", 240, 25, 80),
            DialogItem(kStaticClass, D::kDirectionPlace, u"", 240, 35, 80, 14, SS_LEFT),
            Label(-1, u"Select:", 7, 146, 40),
            DialogItem(kButtonClass, D::kPoint, u"Data point", 50, 146, 80, 10, radio | WS_GROUP),
            DialogItem(kButtonClass, D::kSpan, u"&Time span", 50, 158, 50, 10, radio),
            DialogItem(kButtonClass, D::kFromPrevious, u"From the &previous find point", 50, 170, 120, 10, radio),
            DialogItem(kButtonClass, D::kFromSelection, u"From the &selection start", 50, 182, 120, 10, radio),
            DialogItem(kEditClass, D::kTime, u"", 102, 157, 50, 12, WS_TABSTOP | WS_BORDER),
            DialogItem(kStaticClass, D::kTimeError, u"", 153, 157, 10, 12, 0),
            DialogItem(u"COMBOBOX", D::kUnits, u"", 165, 157, 60, 13, WS_TABSTOP | CBS_DROPDOWNLIST),
            DialogItem(u"COMBOBOX", D::kRegion, u"", 230, 157, 90, 13, WS_TABSTOP | CBS_DROPDOWNLIST),
            DialogItem(kButtonClass, D::kSelectAll, u"Select a&ll channels", 175, 171, 100, 10,
                       WS_TABSTOP | BS_AUTOCHECKBOX),
            Label(-1, u"&View:", 175, 186, 30),
            DialogItem(u"COMBOBOX", D::kView, u"", 205, 184, 60, 13, WS_TABSTOP | CBS_DROPDOWNLIST),
            DialogItem(kButtonClass, IDOK, u"&Find", 160, 198, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
            DialogItem(kButtonClass, IDCANCEL, u"Cancel", 215, 198, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
            DialogItem(kButtonClass, D::kHelp, u"Help", 270, 198, 50, 14, WS_TABSTOP | BS_PUSHBUTTON),
        };
        return dialog;
    }();
    return made;
}

// The size equals that of the kSubDialog placeholder, 225 by 30 units, so a control that fits here
// fits there. In the comment template, for example, the edit field ends at 32 + 150 = 182 across
// and 14 + 12 = 26 down.
DialogTemplate SubDialog(std::vector<DialogItemTemplate> items)
{
    DialogTemplate dialog;
    dialog.style = WS_CHILD;
    dialog.cx = 225;
    dialog.cy = 30;
    dialog.items = std::move(items);
    return dialog;
}

// Channels count from zero but are shown from one: if channel 2 has no name, or there is no data
// object, the result is "Channel 3".
Kel::String NameOf(IKymarData* data, int32_t channel)
{
    Kel::String name;
    IAutoKelString* text = nullptr;
    if (data && SUCCEEDED(data->GetChannelName(channel, &text)) && text) {
        name = Kel::String(text);
        text->Release();
    }
    if (name.IsEmpty()) {
        const std::string number = "Channel " + std::to_string(channel + 1);
        // The text holds ASCII characters alone, so widening it one char at a time gives correct
        // UTF-16.
        name = Kel::String(std::u16string(number.begin(), number.end()));
    }
    return name;
}

// The application's help at a topic.
void ShowFindHelp(const char16_t* topic)
{
    // Help is shown by the application's local server, reached through its class object. If that
    // cannot be obtained, nothing is shown and the caller is not told.
    Kel::COMPtr<IQuonApplication> application;
    if (SUCCEEDED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                                   application.ClearForOutputVoid())) &&
        application)
        application->ShowHelp(Kel::String(topic).Interface());
}

} // namespace

Kel::String FindDialogText(UINT id)
{
    // The table is registered during the first call, before the load below, so callers need no
    // separate setup step.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kFindDialogTexts));
    return Kel::String(std::u16string_view(resource::LoadText(resource::ProgramModule(), id)));
}

// Files the templates under the names that SetTemplate looks up; it calls this before creating a
// carrier. The static local keeps later calls from adding them again.
void RegisterFindSubDialogs()
{
    static const bool registered = [] {
        const DWORD edit = WS_TABSTOP | WS_BORDER;
        TModule::AddSharedDialog(u"SubDlgTest", SubDialog({
                                                    Label(-1, u"Threshold (%):", 0, 2, 60),
                                                    DialogItem(kEditClass, 1001, u"", 62, 0, 40, 12, edit),
                                                }));
        TModule::AddSharedDialog(u"DataAboveBelowDialog", SubDialog({
                                                              Label(1007, u"", 0, 2, 60),
                                                              DialogItem(kEditClass, 1008, u"", 62, 0, 60, 12, edit),
                                                          }));
        TModule::AddSharedDialog(u"FindMoveDialog", SubDialog({
                                                        Label(-1, u"Seconds:", 0, 2, 60),
                                                        DialogItem(kEditClass, 1006, u"", 62, 0, 60, 12, edit),
                                                    }));
        TModule::AddSharedDialog(u"FindCommentDialog",
                                 SubDialog({
                                     DialogItem(kButtonClass, 1003, u"This channel only", 0, 0, 100, 10,
                                                WS_TABSTOP | BS_AUTOCHECKBOX),
                                     Label(-1, u"Text:", 0, 16, 30),
                                     DialogItem(kEditClass, 1004, u"", 32, 14, 150, 12, edit),
                                 }));
        // Id 1003 also occurs in the comment template. The two do not clash, because SetTemplate
        // drops the previous carrier and its controls before it brings in new ones.
        TModule::AddSharedDialog(u"FindEventMarkerDialog",
                                 SubDialog({
                                     DialogItem(kButtonClass, 1003, u"This channel only", 0, 0, 100, 10,
                                                WS_TABSTOP | BS_AUTOCHECKBOX),
                                 }));
        return true;
    }();
    (void)registered;
}

// ---- the nested controls -------------------------------------------------------------------------

class NestedDialogControl::Carrier final : public TDialog {
public:
    // A hidden dialog that creates the controls of a template so that they can be moved elsewhere.
    // It has to live as long as they are in use. TWindow is a virtual base, so this class
    // initialises it itself.
    Carrier(TWindow* parent, const char16_t* name) : TWindow(parent, nullptr, nullptr), TDialog(parent, TResId(name)) {}

protected:
    // A moved control's commands still come here: they go on to its new parent.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_COMMAND) {
            // For WM_COMMAND, lParam is the sending control's window, or null for a menu or
            // accelerator command. Null, and controls still parented here, go to the base class.
            const auto control = reinterpret_cast<HWND>(lParam);
            if (control && ::GetParent(control) != GetHandle()) {
                if (HWND parent = ::GetParent(control))
                    return ::SendMessage(parent, msg, wParam, lParam);
                // A control without any parent has nowhere to send its command, so the command
                // ends here.
                return 0;
            }
        }
        return TDialog::WindowProc(msg, wParam, lParam);
    }
};

NestedDialogControl::NestedDialogControl(TDialog* dialog, int resourceId, TModule* module)
    : TWindow(dialog, nullptr, module), TControl(dialog, resourceId, module), m_dialog(dialog)
{
}

NestedDialogControl::~NestedDialogControl() { DropCarrier(); }

void NestedDialogControl::SetupWindow()
{
    // The placeholder has a window to measure only from here on. Its rectangle is kept in the
    // parent's coordinates, and SetTemplate uses it as the origin for the moved controls, so setup
    // has to come first.
    TControl::SetupWindow();
    if (HWND parent = GetParentH())
        m_placement = MapWindowRect(GetHandle(), parent);
}

void NestedDialogControl::DropCarrier()
{
    // The moved controls belong to the carrier's template and go with it.
    if (m_carrier) {
        // The window is destroyed while its object still exists, and the object is freed
        // afterwards.
        if (m_carrier->GetHandle())
            m_carrier->Destroy();
        m_carrier.reset();
    }
    // The recorded handles name windows that went with the carrier, so they must not be kept.
    m_moved.clear();
}

// Replaces the nested controls with those of the named template. A null or empty name just removes
// the current ones, which is how a criterion without settings leaves the area blank. If the
// carrier cannot be created, the area stays blank too.
void NestedDialogControl::SetTemplate(const char16_t* templateName)
{
    DropCarrier();
    if (!templateName || !*templateName || !m_dialog->GetHandle())
        return;
    RegisterFindSubDialogs();
    m_carrier = std::make_unique<Carrier>(m_dialog->GetParentO(), templateName);
    if (!m_carrier->Create()) {
        m_carrier.reset();
        return;
    }
    ::ShowWindow(m_carrier->GetHandle(), SW_HIDE);
    const TRect carrier = m_carrier->GetWindowRect();
    const std::vector<TWindow*> children = m_carrier->GetChildren();
    for (TWindow* child : children) {
        if (!child->GetHandle())
            continue;
        // Offsets are taken from the carrier's corner, in a pass of their own before anything
        // moves. With the carrier at (300, 200) and a child at (362, 200), the offset is (62, 0);
        // a placeholder at (12, 180) then puts the child at (74, 180).
        const TRect at = child->GetWindowRect();
        m_moved.push_back({child->GetHandle(), TPoint(at.left - carrier.left, at.top - carrier.top)});
    }
    // The moved controls follow the placeholder in the tab order, in their template's order.
    HWND previous = GetHandle();
    for (size_t i = 0; i < children.size() && i < m_moved.size(); ++i) {
        TWindow* child = children[i];
        const TRect at = child->GetWindowRect();
        // Under its new parent the control takes the find dialog's font.
        child->SetParent(m_dialog);
        ::SetWindowPos(child->GetHandle(), previous, m_placement.left + m_moved[i].offset.x,
                       m_placement.top + m_moved[i].offset.y, at.Width(), at.Height(), SWP_NOSIZE | SWP_NOACTIVATE);
        ::ShowWindow(child->GetHandle(), SW_SHOW);
        // Each control is inserted behind the one before it. Inserting them all directly behind
        // the placeholder would reverse them: A, B, C would end up as C, B, A.
        previous = child->GetHandle();
    }
}

// ---- the category lookup -------------------------------------------------------------------------

FindClassLookup::CategoryEntry::~CategoryEntry()
{
    // The destructor's body runs before its members are destroyed, so the references in the vector
    // are still held while the defaults are reset.
    for (const Kel::COMPtr<IFindClass>& found : classes)
        if (found)
            found->ResetDefaults();
}

// The four built-in categories are added first, so they lead the list in this order even when they
// have no classes. Other categories follow in the order in which they are first met. Without a
// factory or an enumerator the lookup still holds the four, all empty.
FindClassLookup::FindClassLookup()
{
    for (UINT id : {kIdsMove, kIdsDataSearch, kIdsCommentSearch, kIdsMarkerSearch})
        m_categories.emplace_back(FindDialogText(id));
    IObjectFactory* factory = GetObjectFactory();
    Kel::COMPtr<IEnumClassObjects> found;
    if (!factory || FAILED(factory->EnumCategory(&kFindCriterionCategory, found.ClearForOutput())) || !found)
        return;
    IQuonClassObject* next = nullptr;
    ULONG fetched = 0;
    while (found->Next(1, &next, &fetched) == S_OK && fetched == 1 && next) {
        Kel::COMPtr<IQuonClassObject> object;
        // Next hands over a reference that belongs to the caller. Attach takes it without adding
        // another, so it is released at the end of each pass, including those that continue early.
        object.Attach(next);
        Kel::COMPtr<IFindClass> criterion;
        // A class filed under the category that does not offer IFindClass is passed over.
        if (FAILED(object->QueryInterface(IFindClass::iid, criterion.ClearForOutputVoid())) || !criterion)
            continue;
        Kel::String category;
        criterion->GetCategoryName(&category);
        // Categories are matched by their displayed text, so a class joins a built-in one only if
        // it returns exactly the same string.
        auto entry = std::find_if(m_categories.begin(), m_categories.end(),
                                  [&](const CategoryEntry& e) { return e.name == category; });
        if (entry == m_categories.end()) {
            m_categories.emplace_back(category);
            // Adding an element can invalidate iterators, so the position is fetched again.
            entry = m_categories.end() - 1;
        }
        entry->classes.push_back(criterion);
    }
}

// Finds the list positions of a class by its id. The outputs are written only on a match;
// SetupWindow relies on this to keep its starting position 0, 0 when the stored criterion's class
// is not found.
bool FindClassLookup::Locate(TQuonId classId, int& category, int& item) const
{
    for (size_t c = 0; c < m_categories.size(); ++c) {
        for (size_t i = 0; i < m_categories[c].classes.size(); ++i) {
            TQuonId id = 0;
            if (SUCCEEDED(m_categories[c].classes[i]->GetClassId(&id)) && id == classId) {
                category = int(c);
                item = int(i);
                return true;
            }
        }
    }
    return false;
}

// ---- the dialog ----------------------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(KymarFindDialog, TDialog)
EV_CHILD_NOTIFY(KymarFindDialog::kCategory, LBN_SELCHANGE, CategorySelected),
EV_CHILD_NOTIFY(KymarFindDialog::kCriterion, LBN_SELCHANGE, CriterionSelected),
EV_COMMAND(KymarFindDialog::kPoint, ModeClicked),
EV_COMMAND(KymarFindDialog::kSpan, ModeClicked),
EV_COMMAND(KymarFindDialog::kFromPrevious, ModeClicked),
EV_COMMAND(KymarFindDialog::kFromSelection, ModeClicked),
EV_COMMAND(KymarFindDialog::kBackward, Backward),
EV_COMMAND(KymarFindDialog::kForward, Forward),
EV_COMMAND(KymarFindDialog::kHelp, CmHelp),
END_RESPONSE_TABLE;

// The request is copied, and a null one gives default settings. Initialisation follows the order
// of declaration in the class, so m_request must be declared before m_direction and m_units, which
// read it. Any direction other than 0 becomes 1, forward.
KymarFindDialog::KymarFindDialog(TWindow* parent, const FindDialogData* request, IKymarData* data, Sender send,
                                 TModule* module)
    : TWindow(parent, nullptr, module),
      TDialog(parent, TResId(kFindDialogName), &FindTemplate(), NoAutoDelete, module),
      m_request(request ? *request : FindDialogData()), m_data(data), m_send(std::move(send)),
      m_direction(m_request.direction == 0 ? 0 : 1), m_channel(this, kChannel, 0, module),
      m_category(this, kCategory, module), m_criterion(this, kCriterion, module),
      m_description(this, kDescription, module), m_nested(this, kSubDialog, module),
      m_time(this, kTime, new KelControls::ErrorProvider(this, kTimeError, 0x8, module), module),
      m_units(this, kUnits, &m_time, m_request.timeSpan, m_request.timeUnitIndex, m_request.timeTextError,
              m_request.timeText, -1e-12, kLongestSpan, KelTimeUnitCtrl::kUnitMicroseconds,
              KelTimeUnitCtrl::kUnitHoursMinutesSeconds, 0, module),
      m_region(this, kRegion, module), m_selectAll(this, kSelectAll, nullptr, module), m_view(this, kView, module),
      m_modes{{this, kPoint, nullptr, module},
              {this, kSpan, nullptr, module},
              {this, kFromPrevious, nullptr, module},
              {this, kFromSelection, nullptr, module}},
      m_directionBar(this, TGadgetWindow::Horizontal, new TGadgetWindowFont, module),
      m_backward(new Kel::SizableButtonGadget(TResId(kBackwardPicture), kBackward, TButtonGadget::Exclusive, true)),
      m_forward(new Kel::SizableButtonGadget(TResId(kForwardPicture), kForward, TButtonGadget::Exclusive, true))
{
    RegisterDirectionPictures();
    m_directionBar.Insert(*m_backward);
    m_directionBar.Insert(*m_forward);
    // Shrink wrapping both ways ties the bar's size to its buttons, which SetupWindow then asks
    // for through GetDesiredSize.
    m_directionBar.SetShrinkWrap(true, true);
}

KymarFindDialog::~KymarFindDialog()
{
    // The criterion object is released before the class that created it, and both before the
    // members, including the lookup, are destroyed.
    m_current.Reset();
    m_class.Reset();
}

// Fills the controls from the request. The fixed lists come first, then the category, which
// selects a criterion and builds its nested controls, and last the stored criterion's own values.
void KymarFindDialog::SetupWindow()
{
    TDialog::SetupWindow();
    // The direction buttons sit at the corner of their hidden placeholder, as large as they need.
    if (HWND place = GetDlgItem(kDirectionPlace)) {
        const TRect at = MapWindowRect(place, GetHandle());
        TSize size(0, 0);
        m_directionBar.GetDesiredSize(size);
        // The bar takes the placeholder's corner but its own desired size. The call after this
        // puts it behind the placeholder in the window order, which gives it that place in the tab
        // order.
        m_directionBar.MoveWindow(TRect(at.left, at.top, at.left + size.cx, at.top + size.cy), true);
        ::SetWindowPos(m_directionBar.GetHandle(), place, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // No class is selected yet, so this sets just the buttons; CriterionSelected supplies the
    // description later.
    SetDirection(m_direction);
    m_region.AddItemValue(FindDialogData::kAfter, FindDialogText(kIdsAfter).c_str());
    m_region.AddItemValue(FindDialogData::kAround, FindDialogText(kIdsAround).c_str());
    m_region.AddItemValue(FindDialogData::kBefore, FindDialogText(kIdsBefore).c_str());
    m_view.AddItemValue(FindDialogData::kVisible, FindDialogText(kIdsVisible).c_str());
    m_view.AddItemValue(FindDialogData::kLeft, FindDialogText(kIdsLeft).c_str());
    m_view.AddItemValue(FindDialogData::kCentre, FindDialogText(kIdsCentre).c_str());
    m_view.AddItemValue(FindDialogData::kRight, FindDialogText(kIdsRight).c_str());
    m_region.SelectValue(m_request.selectRegion);
    m_view.SelectValue(m_request.viewDataPos);
    // The index follows m_modes: 0 point, 1 time span, 2 previous find point, 3 selection start. A
    // stored value outside this range is pulled in, so 7 becomes 3 and -1 becomes 0.
    const int mode = std::clamp(m_request.selectionMode, 0, 3);
    for (int i = 0; i < 4; ++i)
        m_modes[i].SetCheck(i == mode ? BST_CHECKED : BST_UNCHECKED);
    // Channel -2 stands for any channel, and such a request also ticks the box.
    m_selectAll.SetCheck(m_request.selectAllChannels || m_request.channel == -2 ? BST_CHECKED : BST_UNCHECKED);
    for (const FindClassLookup::CategoryEntry& entry : m_lookup.Categories())
        m_category.AddString(entry.name.c_str());
    EnableTime(mode == 1);

    int category = 0, item = 0;
    TQuonId classId = 0;
    const bool known = m_request.criterion && SUCCEEDED(m_request.criterion->GetObjId(&classId)) &&
                       m_lookup.Locate(classId, category, item);
    // Setting a list box selection from code sends no LBN_SELCHANGE, so the handlers are called
    // directly, here and below.
    m_category.SetSelIndex(category);
    CategorySelected();
    if (known) {
        // CategorySelected has already chosen the first criterion; this replaces it with the
        // stored one.
        m_criterion.SetSelIndex(item);
        CriterionSelected();
        Kel::COMPtr<IKymarFind> stored;
        // CriterionSelected made a fresh criterion object and showed its values. The stored object
        // now writes its own over them, and the fresh one picks them up when its ReadDialog runs.
        if (SUCCEEDED(m_request.criterion->QueryInterface(IKymarFind::iid, stored.ClearForOutputVoid())) && stored)
            stored->InitDialog(GetHandle());
    }
    FillChannels();
    m_channel.SetFocus();
}

// Builds the list as an optional "Any channel", then "Current channel", then the data's channels.
// m_specialEntries counts the rows before the first real channel, and CmOk uses it to turn a row
// back into a channel number.
void KymarFindDialog::FillChannels()
{
    m_channel.ClearList();
    m_anyChannelEntry = (m_flags & kFindAnyChannel) != 0;
    if (m_anyChannelEntry)
        m_channel.AddString(FindDialogText(kIdsAnyChannel).c_str());
    m_channel.AddString(FindDialogText(kIdsCurrentChannel).c_str());
    m_specialEntries = m_anyChannelEntry ? 2 : 1;
    int32_t count = 0;
    if (m_data)
        m_data->GetNumChannels(&count);
    for (int32_t c = 0; c < count; ++c)
        m_channel.AddString(NameOf(m_data, c).c_str());
    // The current channel is the default. With both special rows, channel 3 is row 2 + 3 = 5;
    // without "Any channel" it is row 4. A request for any channel that the criterion does not
    // support, or a channel beyond the count, falls back to the current one.
    int index = m_specialEntries - 1;
    if (m_request.channel == -2)
        index = m_anyChannelEntry ? 0 : m_specialEntries - 1;
    else if (m_request.channel >= 0 && m_request.channel < count)
        index = m_specialEntries + m_request.channel;
    m_channel.SetSelIndex(index);
}

void KymarFindDialog::CategorySelected()
{
    m_criterion.ClearList();
    const int category = m_category.GetSelIndex();
    if (category < 0 || category >= int(m_lookup.Categories().size()))
        return;
    // The names go in by the order of the vector, so the selected row is also the index that
    // CriterionSelected uses.
    for (const Kel::COMPtr<IFindClass>& criterion : m_lookup.Categories()[size_t(category)].classes) {
        Kel::String name;
        criterion->GetName(&name);
        m_criterion.AddString(name.c_str());
    }
    m_criterion.SetSelIndex(0);
    CriterionSelected();
}

void KymarFindDialog::CriterionSelected()
{
    // The outgoing criterion reads its controls now, because SetTemplate below destroys them.
    if (m_current)
        m_current->ReadDialog(GetHandle());
    const int category = m_category.GetSelIndex();
    const int item = m_criterion.GetSelIndex();
    if (category < 0 || category >= int(m_lookup.Categories().size()))
        return;
    const auto& classes = m_lookup.Categories()[size_t(category)].classes;
    if (item < 0 || item >= int(classes.size()))
        return;
    m_class = classes[size_t(item)];
    // The flags are cleared first, so a failed GetFlags leaves no flag of the previous criterion
    // behind.
    m_flags = 0;
    m_class->GetFlags(&m_flags);
    Kel::String description;
    m_class->GetDescription(m_direction, &description);
    m_description.SetText(description.c_str());
    // If the creation fails, the pointer stays null, which the code that uses it checks for.
    m_current.Reset();
    m_class->CreateInstance(nullptr, IKymarFind::iid, m_current.ClearForOutputVoid());
    // This has to follow GetFlags, since the flags decide whether "Any channel" is offered.
    FillChannels();
    m_modes[0].SetCaption(FindDialogText(m_flags & kFindPlace ? kIdsActivePoint : kIdsDataPoint).c_str());
    const bool direction = (m_flags & kFindUsesDirection) != 0;
    ::ShowWindow(GetDlgItem(kDirectionLabel), direction ? SW_SHOW : SW_HIDE);
    if (m_directionBar.GetHandle())
        m_directionBar.Show(direction ? SW_SHOW : SW_HIDE);
    // This stays null for a criterion without settings of its own, and SetTemplate then removes
    // the old controls.
    const char16_t* subDialog = nullptr;
    m_class->GetDialogTemplate(&subDialog);
    m_nested.SetTemplate(subDialog);
    // The criterion finds its controls through the dialog's handle, so they must have been moved
    // in before this call.
    if (subDialog && m_current)
        m_current->InitDialog(GetHandle());
}

void KymarFindDialog::SetDirection(int32_t direction)
{
    // Stored values and button clicks are both reduced to 0 or 1 here, so exactly one button is
    // shown pressed.
    m_direction = direction == 0 ? 0 : 1;
    m_backward->SetButtonState(m_direction == 0 ? TButtonGadget::Down : TButtonGadget::Up);
    m_forward->SetButtonState(m_direction == 1 ? TButtonGadget::Down : TButtonGadget::Up);
    // The description depends on the direction, so it is fetched again for the selected class.
    if (m_class) {
        Kel::String description;
        m_class->GetDescription(m_direction, &description);
        m_description.SetText(description.c_str());
    }
}

// Returns the index of the checked button in m_modes, or 0, the point mode, if none is checked.
int KymarFindDialog::SelectionMode() const
{
    for (int i = 0; i < 4; ++i)
        if (m_modes[i].GetCheck() == BST_CHECKED)
            return i;
    return 0;
}

void KymarFindDialog::EnableTime(bool enable)
{
    m_units.EnableWindow(enable);
    m_region.EnableWindow(enable);
}

// An auto radio button changes its check mark before it sends its command, so the mode read here
// is already the new one.
void KymarFindDialog::ModeClicked() { EnableTime(SelectionMode() == 1); }

void KymarFindDialog::CmHelp()
{
    ShowFindHelp(u"def-finddlg1.htm");
}

// The criterion sees each message first. A result of 0 from it means the message is dealt with and
// TDialog does not get it; any other result lets normal handling go on.
LRESULT KymarFindDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_current && GetHandle() && m_current->OnDialogCommand(GetHandle(), msg, wParam, lParam) == 0)
        return 0;
    return TDialog::WindowProc(msg, wParam, lParam);
}

void KymarFindDialog::CmOk()
{
    const Kel::TimeValue time = m_units.GetValue();
    const int mode = SelectionMode();
    // A bad time stops the dialog from closing only in time span mode. In the other modes the text
    // and its error code go into the request unchanged, and a dialog opened from that request gets
    // them back.
    if (mode == 1 && time.error != KelTimeUnitCtrl::kNoError) {
        MessageBox(GetHandle(), FindDialogText(kIdsInvalidSettings).c_str(), FindDialogText(kIdsProgramName).c_str(),
                   MB_OK | MB_ICONSTOP);
        return;
    }
    FindDialogData request;
    // With no row selected the index is negative and is treated as the first row.
    const int entry = std::max(0, m_channel.GetSelIndex());
    // Reverses FillChannels. With both special rows, row 0 gives -2 (any), row 1 gives 1 - 2 = -1
    // (current) and row 2 gives channel 0. Without "Any channel", row 0 gives 0 - 1 = -1 and row 1
    // gives channel 0.
    request.channel = m_anyChannelEntry && entry == 0 ? -2 : entry - m_specialEntries;
    request.selectionMode = mode;
    request.selectRegion = m_region.SelectedValue(FindDialogData::kAround);
    request.viewDataPos = m_view.SelectedValue(FindDialogData::kVisible);
    request.timeSpan = time.value;
    request.timeUnitIndex = time.unit;
    request.timeTextError = time.error;
    request.timeText = time.text;
    if (m_current) {
        // The criterion must take in the controls' values before it is stored in the request. If
        // it does not offer IPersistObject, the request carries no criterion.
        m_current->ReadDialog(GetHandle());
        m_current->QueryInterface(IPersistObject::iid, request.criterion.ClearForOutputVoid());
    }
    request.selectAllChannels = m_selectAll.GetCheck() == BST_CHECKED;
    request.direction = m_direction;
    // Every control is read before this call ends the dialog. The request is sent afterwards, from
    // a local copy.
    TDialog::CmOk();
    if (m_send) {
        // The smart pointer holds the message during the call and lets it go right after, so a
        // receiver that keeps it needs a reference of its own.
        Kel::COMPtr<FindDlgMessage> message(new FindDlgMessage(request));
        m_send(message.get());
    }
}

// Shows the dialog for a document and returns the result of Execute. The message goes to target if
// there is one, otherwise to the document, never to both.
int RunFindDialog(HWND parent, DKymarDocument& document, TModule* module, ISimpleMessageHandler* target)
{
    Kel::COMPtr<FindDlgMessage> stored = StoredFindRequest(document);
    // The alias can hold a wrapper for the parent window. It is declared before the dialog so that
    // it is destroyed after it.
    std::optional<TWindow> alias;
    IKymarData* data = document.GetMemData();
    KymarFindDialog dialog(WindowOrAlias(parent, alias), stored.get(), data,
                           [&document, target](FindDlgMessage* request) {
                               if (target)
                                   target->DispatchKelMessage(request);
                               else
                                   document.SendMessage(request);
                           },
                           module);
    return dialog.Execute();
}

} // namespace Kymar
