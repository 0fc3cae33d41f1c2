#pragma once
// The application owns its document manager but sits in a library below the document
// classes: the manager's constructor tells this library how to reach the manager's
// response table, and its destructor that it is gone.
class TDocManager;
class TEventHandler;

namespace ui_detail {

using DocManagerHandlerOf = TEventHandler* (*)(TDocManager*);
void SetDocManagerLink(DocManagerHandlerOf handlerOf);
// The manager as an event handler; null for null or before any manager was made.
TEventHandler* DocManagerHandler(TDocManager* manager);
// A manager that the application owned was deleted by someone else.
void DocManagerGone(TDocManager* manager);

}  // namespace ui_detail
