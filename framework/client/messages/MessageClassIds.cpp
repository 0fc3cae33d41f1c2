/*
 * Turns family GUIDs into the numeric ids used at run time, and fetches the standard message
 * factory, each kept in a function static. A family getter goes through CachedFamilyId to
 * FamilyId, which asks QueryDynamicId, and the id makers put a message number behind the result.
 * An id of zero or a null factory is not kept, so a call that comes before the framework can
 * answer is tried again by the next one.
 */
#include "framework/client/messages/MessageClassIds.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassObjects.h"
#include "framework/interfaces/BinStreamClass.h"
#include "framework/interfaces/SettingsRegistrar.h"

// The framework's own headers name some of the static ids too: they must agree with the list.
static_assert(Quon::kClassSettingsRegistrar == Quon::kSettingsRegistrarClassId);
static_assert(Quon::kClassSRKeyFactory == Quon::kSRKeyFactoryClassId);
static_assert(Quon::kClassUint32Data == Quon::kUint32DataClassId);
static_assert(Quon::kClassInt32Data == Quon::kInt32DataClassId);
static_assert(Quon::kClassDoubleData == Quon::kDoubleDataClassId);
static_assert(Quon::kClassBinOutStream == Quon::kBinOutStreamClassId);

namespace KymarIds {

DynId FamilyId(const GUID& family) { return QueryDynamicId(family); }

DynId GetActiveDocMsgFamilyId()
{
    static DynId id = 0;
    return CachedFamilyId(id, ActiveDocMsgFamily_GUID);
}

// With family id 0x0012 and number 5 the message id is 0x00120005.
TQuonId MakeActiveDocMsgId(uint16_t number) { return Quon::MakeQuonId(GetActiveDocMsgFamilyId(), number); }

DynId GetActiveDataPadMsgFamilyId()
{
    static DynId id = 0;
    return CachedFamilyId(id, ActiveDataPadMsgFamily_GUID);
}

DynId GetDravexMsgFamilyId()
{
    static DynId id = 0;
    return CachedFamilyId(id, DravexMsgFamily_GUID);
}

TQuonId DravexSamplingStateEventId() { return Quon::MakeQuonId(GetDravexMsgFamilyId(), kDravexSamplingStateEvent); }

} // namespace KymarIds

IStandardMsgFactory* GetStandardMsgFactory()
{
    static IStandardMsgFactory* factory = nullptr;
    if (factory)
        return factory;
    IObjectFactory* objects = GetObjectFactory();
    if (!objects)
        return nullptr;
    IStandardMsgFactory* found = nullptr;
    // The result goes into a local first, so a failed call leaves the cached pointer null.
    if (SUCCEEDED(objects->GetClassObject(Quon::kClassStandardMessage, IStandardMsgFactory::iid,
                                          reinterpret_cast<void**>(&found))))
        factory = found; // the class object lives as long as the framework: the reference is kept
    return factory;
}

namespace KelMsg {

Kel::String RuntimeClassName(const char* mangledName)
{
    int status = 0;
    // __cxa_demangle returns malloc memory, hence free as the deleter. On failure the mangled name
    // is used, so "3Foo" gives either "class Foo" or "class 3Foo".
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangledName, nullptr, nullptr, &status),
                                                          &std::free);
    Kel::String name(u"class ");
    name += Kel::String(status == 0 && demangled ? demangled.get() : mangledName);
    return name;
}

} // namespace KelMsg
