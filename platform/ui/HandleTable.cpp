// The process's table of window handles.
#include <QCoreApplication>
#include <QThread>
#include <QVariant>

#include <atomic>

#include "platform/ui/internal/Native.h"

namespace ui_detail {
namespace {

constexpr char kHandleProperty[] = "kymarHwnd";
constexpr uintptr_t kFirstHandle = 0x10000;
constexpr uintptr_t kHandleStep = 4;

// The mutex guards recs and next. nextOrder is atomic because NextOrder raises it without the
// lock.
struct HandleTable {
    std::mutex mutex;
    std::map<uintptr_t, std::unique_ptr<WindowRec>> recs;  // handle order = creation order
    // Only grows, so the handles run 0x10000, 0x10004 and so on, and the handle of a destroyed
    // window is not given to a later one.
    uintptr_t next = kFirstHandle;
    std::atomic<uint64_t> nextOrder{1};
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable;  // outlives every static window object
    return *table;
}

uintptr_t Key(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

}  // namespace

// The lock ends with the call, so the record lasts only until Unregister. Code that sends a
// message must look the handle up again before it uses the record.
WindowRec* Find(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.recs.find(Key(hwnd));
    return found == table.recs.end() ? nullptr : found->second.get();
}

WindowRec* FindByWidget(const QObject* widget)
{
    if (!widget)
        return nullptr;
    QVariant v = widget->property(kHandleProperty);
    if (!v.isValid())
        return nullptr;
    return Find(reinterpret_cast<HWND>(v.value<quintptr>()));
}

// Climbs the parents, so a widget without a record of its own yields the window that encloses it.
HWND HandleOfWidget(const QObject* widget)
{
    for (const QObject* o = widget; o; o = o->parent())
        if (WindowRec* rec = FindByWidget(o))
            return rec->handle;
    return nullptr;
}

void MarkWidget(QWidget* widget, HWND hwnd)
{
    if (!widget)
        return;
    // An invalid QVariant removes the property, after which FindByWidget finds nothing for the
    // widget.
    widget->setProperty(kHandleProperty, hwnd ? QVariant::fromValue<quintptr>(Key(hwnd)) : QVariant());
}

HWND Register(std::unique_ptr<WindowRec> rec)
{
    // Read now, because the record is moved into the table below.
    QWidget* widget = rec->widget;
    QWidget* client = rec->client;
    HWND hwnd = nullptr;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        hwnd = reinterpret_cast<HWND>(table.next);
        table.next += kHandleStep;
        rec->handle = hwnd;
        rec->order = table.nextOrder++;
        table.recs.emplace(Key(hwnd), std::move(rec));
    }
    // Outside the lock: marking a widget sends it an event, which may look windows up.
    MarkWidget(widget, hwnd);
    MarkWidget(client, hwnd);
    return hwnd;
}

// Draws from the same counter as Register, so the number is higher than those given out before.
uint64_t NextOrder() { return Table().nextOrder++; }

void Unregister(HWND hwnd)
{
    // Declared before the lock and so destroyed after it is released: the record's destructor may
    // look windows up without blocking on the mutex.
    std::unique_ptr<WindowRec> gone;
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.recs.find(Key(hwnd));
    if (found == table.recs.end())
        return;
    gone = std::move(found->second);
    table.recs.erase(found);
}

// A copy in creation order; a handle in it may be gone by the time the caller reaches it.
std::vector<HWND> AllHandles()
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    std::vector<HWND> out;
    for (auto& [key, rec] : table.recs)
        out.push_back(rec->handle);
    return out;
}

QString ToQString(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

QString ToQString(const char16_t* text, int count)
{
    if (!text)
        return {};
    return QString::fromUtf16(text, count);
}

std::u16string FromQString(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

bool IsGuiThread()
{
    auto* app = QCoreApplication::instance();
    // False as long as there is no application object.
    return app && QThread::currentThread() == app->thread();
}

}  // namespace ui_detail
