/*
 * Finds the response table entry that answers an event and runs it. FindAndDispatch calls the
 * virtual Find, whose table search stores the object and the entry in the TEventInfo, and Dispatch
 * then calls the entry's function with that object.
 */
#include "platform/ui/EventHandler.h"

// Ends the search: the root has no table, so an event that no class answered comes back as false.
bool TEventHandler::Find(TEventInfo&) { return false; }

LRESULT TEventHandler::Dispatch(const TEventInfo& info, WPARAM wParam, LPARAM lParam)
{
    if (!info.Entry || !info.Entry->Dispatcher)
        return 0;
    return info.Entry->Dispatcher(info.Object, wParam, lParam);
}

LRESULT TEventHandler::FindAndDispatch(TEventInfo info, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = Find(info);
    return handled ? Dispatch(info, wParam, lParam) : 0;
}

bool ui_detail::Matches(const TResponseTableEntry& entry, const TEventInfo& info)
{
    switch (entry.Kind) {
    case TEventKind::Message:
        return info.Kind == TEventKind::Message && entry.Msg == info.Msg;
    case TEventKind::Registered:
        // The range check comes first, so ordinary messages never cost a call of the entry's
        // getter.
        return info.Kind == TEventKind::Message && info.Msg >= kFirstRegisteredMessage && entry.Registered &&
               entry.Registered() == info.Msg;
    case TEventKind::Command:
    case TEventKind::CommandEnable:
    case TEventKind::ChildNotifyAllCodes:
        return info.Kind == entry.Kind && entry.Id == info.Id;
    case TEventKind::ChildNotify:
    case TEventKind::Notify:
        return info.Kind == entry.Kind && entry.Id == info.Id && entry.Code == info.Code;
    case TEventKind::NotifyAtChild:
        return info.Kind == entry.Kind && entry.Code == info.Code;
    case TEventKind::MessageAndId:
        return info.Kind == entry.Kind && entry.Msg == info.Msg && entry.Id == info.Id;
    case TEventKind::None:
        return false;
    }
    return false;
}

bool ui_detail::SearchTable(const TResponseTableEntry* entries, void* object, TEventInfo& info)
{
    for (const TResponseTableEntry* e = entries; e->Kind != TEventKind::None; ++e) {
        if (!Matches(*e, info))
            continue;
        // The thunks cast this pointer back from void*, so it must be of the class whose table is
        // searched.
        info.Object = object;
        info.Entry = e;
        return true;
    }
    return false;
}
