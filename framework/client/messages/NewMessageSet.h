#pragma once
// A new, empty framework message set for the caller (one reference); null when the
// framework has no message-set class.
#include "framework/interfaces/MessageInterfaces.h"

IMessageSet* NewMessageSet();
