#pragma once
// Automation from other programs over the session bus: objects that answer IDispatch are
// bus objects whose methods are their dispatch members. A call becomes an Invoke by
// dispatch id; the result comes back as the reply, a failure as an error reply that carries
// the HRESULT and its text. An object that a call hands out (a result of object type) becomes
// a bus object of its own, kept for the caller until it leaves the bus. A class object makes
// new objects through its "CreateInstance" method.
//
// What an object's members are is read from its type information (the TypeReader): one bus
// method per method and property get, named as the member, and "Set" + the name for a
// property put. Arguments and results take the bus types of their dispatch types; optional
// arguments may be left off the end of a call. Only the session bus is used, and only
// callers of the same user are served.
//
//   dbus::AutomationBus bus(u"com.kelvane.Kymar", reader);
//   if (bus.Start()) bus.Publish(u"/Application", application);
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/ole/Dispatch.h"

namespace dbus {

// The dispatch types that cross the bus, with their bus types.
enum class ValueKind {
    None,    // no value (a result of nothing)
    Bool,    // VT_BOOL, "b"
    Int32,   // VT_I4, "i"
    Double,  // VT_R8, "d"
    String,  // VT_BSTR, "s"
    Object,  // VT_DISPATCH, "o" (the path of a bus object)
    Variant, // VARIANT, "v"
};

struct DispatchMember {
    enum class Kind { Method, PropertyGet, PropertyPut };
    std::u16string name;
    DISPID id = 0;
    Kind kind = Kind::Method;
    std::vector<ValueKind> parameters;
    // The parameters' names, as the bus's description shows them (may be left empty).
    std::vector<std::u16string> parameterNames;
    // How many of the last parameters may be left off.
    size_t optionalCount = 0;
    ValueKind result = ValueKind::None;
};

// One object's type: its type name (the bus interface is "<service>.<name>") and members.
struct DispatchType {
    std::u16string name;
    std::vector<DispatchMember> members;
};

// Reads an object's type from its type information; false when it has none (such an
// object is not put on the bus).
using TypeReader = std::function<bool(IDispatch* object, DispatchType& type)>;

// The TypeReader of objects that describe themselves (IDispatch::GetTypeInfo): the type's
// name and its functions. A member whose argument or result is of a type that does not cross
// is left out.
bool ReadTypeInformation(IDispatch* object, DispatchType& type);

// The interface of every class object's bus object.
inline constexpr char16_t kClassObjectInterface[] = u"ClassObject";
// The error reply of a failed call: this name after the service's, the message
// "0x80004005: Unspecified error" and the like.
inline constexpr char16_t kHResultErrorName[] = u"Error.HResult";

// The text of an HRESULT as an error reply gives it: "0x80070057: One or more arguments
// are invalid".
std::u16string HResultMessage(HRESULT result);

class AutomationBus {
public:
    AutomationBus(std::u16string serviceName, TypeReader reader);
    // Withdraws every object and gives the name up.
    ~AutomationBus();
    AutomationBus(const AutomationBus&) = delete;
    AutomationBus& operator=(const AutomationBus&) = delete;

    // Connects to the session bus and takes the service name (the toolkit's application
    // object must exist). False, with the reason in Error(), without a session bus or when
    // another connection holds the name.
    bool Start();
    bool Started() const;

    // An object at a fixed path for as long as the bus lives or until it is withdrawn. The
    // bus holds a reference. False when the path is taken or the object tells no type.
    bool Publish(const std::u16string& path, IDispatch* object);
    // A class object: its bus method "CreateInstance" makes a new object (asked for
    // IDispatch) and answers the new bus object's path.
    bool PublishClass(const std::u16string& path, IClassFactory* factory);
    void Withdraw(const std::u16string& path);

    // Runs around each call an object answers, and answers what the program would have told
    // or asked the user meanwhile (empty: nothing). A caller waits on the reply, not on the
    // screen: a call that fails carries those words when it gives none of its own.
    using CallScope = std::function<std::u16string(const std::function<void()>& call)>;
    void SetCallScope(CallScope scope);

    // Told of each handed-out object whose last holder left the bus, just after the bus let
    // it go (the call holds a reference of its own).
    using AbandonedHandler = std::function<void(IDispatch* object)>;
    void SetAbandonedHandler(AbandonedHandler handler);

    const std::string& Error() const { return m_error; }
    // Objects handed out to callers and still held for them.
    size_t HandedOutCount() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_error;
};

} // namespace dbus
