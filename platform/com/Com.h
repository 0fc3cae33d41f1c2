#pragma once
// The COM core in one include.
#include "platform/com/Bstr.h"
#include "platform/com/CodePage.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
