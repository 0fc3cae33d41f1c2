/*
 * Reads the visibility setting through the application's COM object and answers true whenever a
 * step on the way fails. The application and its settings are kept once obtained, both guarded by
 * one mutex; a failure is not kept, so the next call tries again.
 */
#include "framework/windows/ApplicationVisible.h"

#include <mutex>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/appinterfaces/Application.h"
#include "platform/comrt/ClassObjects.h"

namespace Kel {
namespace {

struct KeptSettings {
    std::mutex mutex;
    COMPtr<IQuonApplication> application;
    COMPtr<IXMLSettings> settings;
};

KeptSettings& Kept()
{
    static KeptSettings* kept = new KeptSettings; // outlives every window destroyed at exit
    return *kept;
}

// The application settings, asked for until the application answers and then kept.
COMPtr<IXMLSettings> ApplicationSettings()
{
    KeptSettings& kept = Kept();
    std::lock_guard lock(kept.mutex);
    if (kept.settings)
        return kept.settings;
    // The class object itself is asked for IQuonApplication, without creating an instance.
    // CLSCTX_LOCAL_SERVER looks for it in a server process on this machine.
    if (!kept.application &&
        FAILED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                                kept.application.ClearForOutputVoid())))
        kept.application.Reset();
    if (!kept.application)
        return {};
    if (FAILED(kept.application->GetAppSettings(kept.settings.ClearForOutput())))
        kept.settings.Reset();
    return kept.settings;
}

} // namespace

bool IsApplicationVisible()
{
    COMPtr<IXMLSettings> settings = ApplicationSettings();
    if (!settings)
        return true;
    static const String key(u"kel\\application\\visible");
    VARIANT_BOOL visible = VARIANT_TRUE;
    if (FAILED(settings->GetBoolean(key.Interface(), &visible)))
        return true;
    // VARIANT_TRUE is -1, so comparing with VARIANT_FALSE also accepts 1 as true.
    return visible != VARIANT_FALSE;
}

void ForgetApplicationVisibleSettings()
{
    KeptSettings& kept = Kept();
    std::lock_guard lock(kept.mutex);
    kept.settings.Reset();
    kept.application.Reset();
}

} // namespace Kel
