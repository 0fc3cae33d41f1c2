/*
 * Offers the units of a shared library in a combo box, with two commands below them for adding and
 * deleting units. m_unit is the current choice: RefillUnits rebuilds the list from the library and
 * ends by selecting m_unit through SetUnit, so code that changes the unit sets m_unit before
 * refilling. A user's selection goes through EvSelChange, which updates m_unit or runs a command
 * and then calls the callback. The dialogs and the unit objects come from replaceable services,
 * and without them the related steps do nothing.
 */
#include "controls/units/UnitsControl.h"

#include "controls/fonts/Fonts.h"
#include "controls/units/UnitsUtilities.h"
#include "platform/resource/Resource.h"

namespace KelControls {
namespace {

const resource::StringResource kTexts[] = {
    {kUnitSettingsItemTextId, u"Unit settings..."},
    {kDeleteUnitsItemTextId, u"Delete units..."},
    {kNoUnitsTextId, u"[no units]"},
};
const resource::StringTableRegistration kRegistration(resource::ProgramModule(), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                      kTexts);

// Loaded on first use and kept for the program's life.
const Kel::String& SharedText(UINT id)
{
    (void)kRegistration;
    static const Kel::String define(resource::ProgramModule(), kUnitSettingsItemTextId);
    static const Kel::String remove(resource::ProgramModule(), kDeleteUnitsItemTextId);
    static const Kel::String none(resource::ProgramModule(), kNoUnitsTextId);
    return id == kUnitSettingsItemTextId ? define : id == kDeleteUnitsItemTextId ? remove : none;
}

// A static inside a function is built on first use, so it is ready even for a caller that runs
// during program start.
UnitsControlServices& Services()
{
    static UnitsControlServices services;
    return services;
}

UnitInfo EmptyUnitInfo() { return UnitInfo{}; }

// Owns one reference to a COM object and releases it at the end of the scope. It cannot be copied,
// since two holders would release the same reference twice. Use out() only while it is empty: a
// pointer written over another would lose that one's reference.
template <typename T>
class Held {
public:
    explicit Held(T* p = nullptr) : m_p(p) {}
    ~Held()
    {
        if (m_p)
            m_p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return m_p; }
    T** out() { return &m_p; }

private:
    T* m_p;
};

}  // namespace

// Set the services before creating controls: the default unit is copied at construction, while the
// factories are looked up at each use.
void SetUnitsControlServices(UnitsControlServices services) { Services() = std::move(services); }
const UnitsControlServices& GetUnitsControlServices() { return Services(); }

UnitInfo ReadUnitInfo(IUnitName* unit)
{
    UnitInfo info;
    if (!unit)
        return info;
    // These values stand if a getter leaves them untouched. Prefix 1 lies below the range of
    // UnitPrefixLetter and so shows no letter.
    LONG flags = 0, prefix = 1;
    unit->GetFlags(&flags);
    unit->GetPrefixIndex(&prefix);
    Kel::String name;
    unit->GetName(VARIANT_FALSE, name.OutArg());
    info.flags = ULONG(flags);
    info.prefixIndex = prefix;
    info.name = name;
    return info;
}

char16_t UnitPrefixLetter(LONG index)
{
    static constexpr char16_t kLetters[] = {u'a', u'f', u'p', u'n', u'\u00B5', u'm', 0, u'k', u'M', u'G', u'T', u'P', u'E'};
    // Index 2 gives 'a', 7 gives 'm', 9 gives 'k' and 14 gives 'E'. Index 8 hits the zero in the
    // middle, which, like an index out of range, means no letter.
    return index >= 2 && index <= 14 ? kLetters[index - 2] : char16_t(0);
}

DEFINE_RESPONSE_TABLE1(UnitsControl, MenuCombo)
EV_NOTIFY_AT_CHILD(CBN_SELCHANGE, EvSelChange),
END_RESPONSE_TABLE;

UnitsControl::UnitsControl(ChangeCallback callback, IUnitLibrary* library, bool noCommands, TWindow* parent,
                           int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), MenuCombo(parent, resourceId, textLimit, module), m_library(library),
      m_unit(Services().defaultUnit), m_callback(std::move(callback)), m_noCommands(noCommands)
{
    // The control holds its own reference to the library until its destructor. A null library is
    // allowed and leaves the list without units.
    if (m_library)
        m_library->AddRef();
}

UnitsControl::UnitsControl(ChangeCallback callback, IUnitLibrary* library, bool noCommands, TWindow* parent, int id,
                           int x, int y, int w, int h, TModule* module)
    : TWindow(parent, nullptr, module), MenuCombo(parent, id, x, y, w, h, 0, module), m_library(library),
      m_unit(Services().defaultUnit), m_callback(std::move(callback)), m_noCommands(noCommands)
{
    if (m_library)
        m_library->AddRef();
}

UnitsControl::~UnitsControl()
{
    if (m_library)
        m_library->Release();
}

void UnitsControl::SetupWindow()
{
    MenuCombo::SetupWindow();
    RefillUnits();
}

// The caller receives a reference it must release, which is why the results go straight into Held.
IUnitName* UnitsControl::MakeName(const UnitInfo& unit) const
{
    return Services().makeUnitName ? Services().makeUnitName(unit) : nullptr;
}

LONG UnitsControl::FindUnit(const UnitInfo& unit) const
{
    Held<IUnitName> name(MakeName(unit));
    LONG index = -1;
    // Compared with S_OK and not by SUCCEEDED, because S_FALSE is a success code too and must
    // count as not found here.
    if (!m_library || !name.get() || m_library->Find(0, name.get(), &index) != S_OK)
        return -1;
    return index;
}

void UnitsControl::RefillUnits()
{
    ClearList();
    // Reset before filling: without commands both stay -1, which no selected item can equal.
    m_defineIndex = m_deleteIndex = -1;
    LONG count = 0;
    if (m_library) {
        Held<IEnumIUnitName> names;
        if (SUCCEEDED(m_library->Enum(0, names.out())) && names.get()) {
            BufferedEnumIterator<IEnumIUnitName, IUnitName> walk(names.get());
            for (; !walk.AtEnd(); walk.Advance()) {
                IUnitName* unit = walk.Current();
                Kel::String text;
                unit->GetName(VARIANT_TRUE, text.OutArg());
                LONG index = -1;
                m_library->Find(0, unit, &index);
                const int item = AddString(text.c_str());
                // The item data is the unit's index in the library; DrawItem uses it to fetch the
                // unit again.
                SetItemData(item, ULONG_PTR(index));
                ++count;
            }
        }
    }
    if (!m_noCommands) {
        if (count > 0)
            AddSeparator();
        m_defineIndex = AddString(SharedText(kUnitSettingsItemTextId).c_str());
        m_deleteIndex = AddString(SharedText(kDeleteUnitsItemTextId).c_str());
    }
    SetUnit(m_unit);
}

void UnitsControl::SetUnit(const UnitInfo& unit)
{
    // Stored before anything else, because the refill below ends in SetUnit(m_unit) and has to
    // select the new unit.
    m_unit = unit;
    const LONG index = FindUnit(unit);
    if (index >= 0) {
        SetLogicalSelection(int(index));
        return;
    }
    // A unit the library lacks is added and the list is built again. The flag stops that refill's
    // own SetUnit from adding once more if the unit still cannot be found, which would otherwise
    // recurse without end.
    if (!m_library || m_refilling)
        return;
    Held<IUnitName> name(MakeName(unit));
    LONG added = -1;
    if (name.get() && SUCCEEDED(m_library->Add(0, name.get(), &added))) {
        m_refilling = true;
        RefillUnits();
        m_refilling = false;
    }
}

void UnitsControl::EvSelChange()
{
    OnSelectionChange();
    // Called after m_unit is up to date, and also when a command was chosen or its dialog
    // cancelled, so the callback cannot assume a different unit.
    if (m_callback)
        m_callback();
}

void UnitsControl::OnSelectionChange()
{
    const int s = GetSelIndex();
    if (s < 0) {
        SetUnit(m_unit);
        return;
    }
    if (s == m_defineIndex) {
        // The old unit is selected again before the dialog opens, so that the box does not keep
        // showing the command if the user cancels. The delete command does the same.
        SetUnit(m_unit);
        DefineUnit();
        return;
    }
    if (s == m_deleteIndex) {
        SetUnit(m_unit);
        DeleteUnits();
        return;
    }
    const int logical = GetLogicalSelection();
    LONG count = 0;
    if (m_library)
        m_library->GetCount(0, &count);
    // With no library the count stays 0 and this branch is taken, so m_library is not null below
    // it.
    if (logical < 0 || logical >= count) {
        m_unit = EmptyUnitInfo();
        return;
    }
    Held<IUnitName> unit;
    if (SUCCEEDED(m_library->GetAt(0, logical, unit.out())))
        m_unit = ReadUnitInfo(unit.get());
}

bool UnitsControl::DefineUnit()
{
    if (!Services().makeAddUnitDlg || !m_library)
        return false;
    // The dialog works on this record, which is declared before it and therefore outlives it. Its
    // name is looked at only after OK.
    UnitInfo unit = EmptyUnitInfo();  // a new record from the blank one
    std::unique_ptr<AddUnitDlg> dialog = Services().makeAddUnitDlg(this, unit);
    if (!dialog || dialog->Execute() != IDOK || unit.name.IsEmpty())
        return false;
    Held<IUnitName> name(MakeName(unit));
    LONG index = -1;
    if (name.get() && SUCCEEDED(m_library->Add(0, name.get(), &index))) {
        m_unit = unit;
        RefillUnits();
        return true;
    }
    // When the library refuses the unit, SetUnit still makes it current and selects it if the
    // library already has it. The result is false even then.
    SetUnit(unit);
    return false;
}

bool UnitsControl::DeleteUnits()
{
    if (!Services().makeDeleteUnitsDlg || !m_library)
        return false;
    std::unique_ptr<DeleteUnitsDlg> dialog = Services().makeDeleteUnitsDlg(this, m_library);
    if (!dialog || dialog->Execute() != IDOK)
        return false;
    // The current unit may be among those deleted. If it were kept, the SetUnit at the end of
    // RefillUnits would add it to the library again.
    if (FindUnit(m_unit) < 0)
        m_unit = EmptyUnitInfo();
    RefillUnits();
    return true;
}

void UnitsControl::DrawItem(DRAWITEMSTRUCT& info)
{
    MenuCombo::DrawItem(info);
    const int item = int(info.itemID);
    // Separators, commands and the item -1 of an empty selection stay as the base class drew them.
    // The same goes for an item whose unit cannot be fetched.
    if (!info.hDC || item < 0 || IsSeparator(item) || item == m_defineIndex || item == m_deleteIndex || !m_library)
        return;
    Held<IUnitName> unit;
    if (FAILED(m_library->GetAt(0, LONG(info.itemData), unit.out())) || !unit.get())
        return;
    const UnitInfo value = ReadUnitInfo(unit.get());
    TDC& dc = *info.hDC;
    const bool selected = (info.itemState & ODS_SELECTED) != 0;
    const TColor back(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const TColor text(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const TRect r(info.rcItem);
    dc.FillRect(r, back);
    dc.SetTextColor(text);
    dc.SetBkColor(back);
    TRect column(0, 0, 0, 0);
    {
        // DT_CALCRECT measures without drawing. The column is sized for a bold "M" after two
        // spaces, so prefixes align on the right and names start at the same place in each row.
        ScopedDCFont bold(dc, true, false, false);
        dc.DrawText(u"  M", -1, column, DT_CALCRECT | DT_SINGLELINE);
    }
    const TRect prefixColumn(r.left, r.top, r.left + column.Width(), r.bottom);
    const TRect nameColumn(prefixColumn.right + 2, r.top, r.right, r.bottom);
    if (value.name.IsEmpty()) {
        ScopedDCFont regular(dc, false, false, false);
        dc.DrawText(SharedText(kNoUnitsTextId).c_str(), -1, nameColumn, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
    } else {
        std::u16string prefix = u"  ";
        if (char16_t letter = UnitPrefixLetter(value.prefixIndex))
            prefix += letter;
        {
            ScopedDCFont bold(dc, true, false, false);
            dc.DrawText(prefix.c_str(), -1, prefixColumn, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
        }
        ScopedDCFont regular(dc, false, false, false);
        dc.DrawText(value.name.c_str(), -1, nameColumn, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);
    }
    if (selected && (info.itemState & ODS_FOCUS))
        dc.DrawFocusRect(r);
}

// ---- the scoped font -----------------------------------------------------------------------

ScopedDCFont::ScopedDCFont(TDC& dc, bool bold, bool italic, bool underline)
    : m_dc(dc), m_font(Kel::CreatePointFont(&dc, 0, 0, bold, italic, underline))
{
    m_dc.SelectObject(m_font);
}

// The font is taken out of the DC before m_font is destroyed, since members go only after this
// body; a GDI font must not be deleted while selected.
ScopedDCFont::~ScopedDCFont() { m_dc.RestoreFont(); }

}  // namespace KelControls
