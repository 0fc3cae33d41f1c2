/*
 * Gets the context message's number once per process and routes that message to
 * EvGetWindowContext.
 */
#include "framework/windows/ContextualWindow.h"

UINT QuonGetWindowContextMessage()
{
    static const UINT message = RegisterWindowMessage(kQuonGetWindowContextName);
    return message;
}

DEFINE_RESPONSE_TABLE1(ContextualWindow, TWindow)
    EV_REGISTERED(kQuonGetWindowContextName, EvGetWindowContext),
END_RESPONSE_TABLE;
