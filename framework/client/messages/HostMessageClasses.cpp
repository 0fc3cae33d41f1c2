#include "framework/client/messages/HostMessageClasses.h"

// Each unit that holds class objects defines one of these.
void LinkTypedMessageClasses();
void LinkMacroMessageClasses();
void LinkDocumentMessageClasses();
void LinkSelectionClasses();
void LinkChannelMessageClasses();
void LinkHostClassObjects();

void UseHostMessageClasses()
{
    LinkTypedMessageClasses();
    LinkMacroMessageClasses();
    LinkDocumentMessageClasses();
    LinkSelectionClasses();
    LinkChannelMessageClasses();
    LinkHostClassObjects();
}
