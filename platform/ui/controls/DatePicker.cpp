/*
 * Keeps a date in m_date and shows it in a QDateEdit with a calendar popup. The DTM_ messages read
 * and write m_date and pass a new date on to the widget, while the widget's dateChanged signal
 * brings the user's choice back and reports it to the parent with WM_NOTIFY. m_setting tells the
 * two directions apart.
 */
#include "platform/ui/controls/DatePicker.h"

#include <QDateEdit>

#include "platform/ui/internal/Native.h"

using ui_detail::NativeWindow;

namespace {

QDate ToQDate(const SYSTEMTIME& time) { return QDate(time.wYear, time.wMonth, time.wDay); }

// Null when the handle has no record or its widget is not a QDateEdit.
QDateEdit* EditOf(HWND hwnd)
{
    ui_detail::WindowRec* rec = ui_detail::Find(hwnd);
    return rec ? qobject_cast<QDateEdit*>(rec->widget.data()) : nullptr;
}

}  // namespace

TDatePicker::TDatePicker(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, id, nullptr, x, y, w, h, module)
{
    // MakeNative starts the widget from m_date, so it needs a valid date from the outset; a zero
    // month or day is none.
    m_date.wYear = 2000;
    m_date.wMonth = 1;
    m_date.wDay = 1;
}

TDatePicker::TDatePicker(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, resourceId, module)
{
    m_date.wYear = 2000;
    m_date.wMonth = 1;
    m_date.wDay = 1;
}

void TDatePicker::SetDate(int year, int month, int day)
{
    SYSTEMTIME time{};
    time.wYear = WORD(year);
    time.wMonth = WORD(month);
    time.wDay = WORD(day);
    SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
}

// Without a handle it returns false and leaves the three outputs as they were.
bool TDatePicker::GetDate(int& year, int& month, int& day) const
{
    if (!GetHandle())
        return false;
    SYSTEMTIME time{};
    ::SendMessage(GetHandle(), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
    year = time.wYear;
    month = time.wMonth;
    day = time.wDay;
    return true;
}

bool TDatePicker::MakeNative(NativeWindow& native)
{
    auto* edit = new QDateEdit(ToQDate(m_date), native.qtParent);
    edit->setCalendarPopup(true);
    native.widget = edit;
    return true;
}

void TDatePicker::HookNative(QWidget* widget)
{
    TStdControl::HookNative(widget);
    const HWND self = GetHandle();
    if (auto* edit = qobject_cast<QDateEdit*>(widget)) {
        // The handler captures the handle and looks the picker up on each signal, doing nothing if
        // none is found.
        QObject::connect(edit, &QDateEdit::dateChanged, widget, [self](const QDate& date) {
            auto* picker = dynamic_cast<TDatePicker*>(TWindow::FromHandle(self));
            if (!picker || !date.isValid())
                return;
            // m_date is updated before the parent is told, so a parent that asks for the date
            // while handling the notification gets the new one.
            picker->m_date.wYear = WORD(date.year());
            picker->m_date.wMonth = WORD(date.month());
            picker->m_date.wDay = WORD(date.day());
            if (picker->m_setting)
                return;
            if (HWND parent = picker->GetParentH()) {
                NMHDR header{};
                header.hwndFrom = self;
                header.idFrom = UINT_PTR(picker->GetId());
                header.code = DTN_DATETIMECHANGE;
                ::SendMessage(parent, WM_NOTIFY, WPARAM(picker->GetId()), reinterpret_cast<LPARAM>(&header));
            }
        });
    }
}

LRESULT TDatePicker::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case DTM_SETSYSTEMTIME: {
        const auto* time = reinterpret_cast<const SYSTEMTIME*>(lParam);
        // An impossible date, such as 30 February, is refused here and the old one stays.
        if (!time || !ToQDate(*time).isValid())
            return FALSE;
        m_date = *time;
        if (QDateEdit* edit = EditOf(GetHandle())) {
            // setDate emits dateChanged before it returns; the flag keeps that from reaching the
            // parent as a user's change.
            m_setting = true;
            edit->setDate(ToQDate(*time));
            m_setting = false;
        }
        return TRUE;
    }
    case DTM_GETSYSTEMTIME:
        if (auto* time = reinterpret_cast<SYSTEMTIME*>(lParam))
            *time = m_date;
        return GDT_VALID;
    default:
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    }
}
