/*
 * Reads one per-user flag, from settings passed in or from those of the application, and answers
 * true whenever a step on the way fails.
 */
#include "hardware/unit/ShowComputedInput.h"

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/appinterfaces/Application.h"
#include "platform/comrt/ClassObjects.h"

namespace {
constexpr char16_t kShowComputedInputPath[] = u"kel\\kymar\\show_comp_input";
} // namespace

bool ShowComputedInput(IXMLSettings* userSettings)
{
    if (!userSettings)
        return true;
    // Only a successful read of VARIANT_FALSE hides computed input.
    VARIANT_BOOL shown = VARIANT_TRUE;
    if (FAILED(userSettings->GetBoolean(Kel::String(kShowComputedInputPath).Interface(), &shown)))
        return true;
    return shown != VARIANT_FALSE;
}

bool ShowComputedInput()
{
    Kel::COMPtr<IQuonApplication> application;
    // A success code with a null pointer also counts as no application, because the pointer is
    // used next.
    if (FAILED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                                application.ClearForOutputVoid())) ||
        !application)
        return true;
    Kel::COMPtr<IXMLSettings> settings;
    if (FAILED(application->GetUserSettings(settings.ClearForOutput())))
        return true;
    return ShowComputedInput(settings);
}
