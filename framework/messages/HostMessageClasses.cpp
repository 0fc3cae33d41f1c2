#include "framework/messages/HostMessageClasses.h"

// Each unit that holds class objects defines one of these.
void LinkTypedMessageClasses();
void LinkMacroMessageClasses();
void LinkDocumentMessageClasses();
void LinkChannelMessageClasses();
void LinkHostClassObjects();

void UseHostMessageClasses()
{
    LinkTypedMessageClasses();
    LinkMacroMessageClasses();
    LinkDocumentMessageClasses();
    LinkChannelMessageClasses();
    LinkHostClassObjects();
}
