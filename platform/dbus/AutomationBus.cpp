/*
 * Offers IDispatch objects and class factories on the D-Bus session bus, so that other programs of
 * the same user can call their members. Each is wrapped in a Node, registered at a path and kept
 * in m_nodes; Start has to succeed before anything can be published. A call arrives in
 * handleMessage, is matched to a member, has its arguments turned into VARIANTs, goes through
 * Invoke and has its result turned back. An object in a result gets a path of its own, which lasts
 * until the callers that were given it have left the bus.
 */
#include "platform/dbus/AutomationBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <climits>
#include <cmath>
#include <map>
#include <set>

#include <unistd.h>

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/ole/TypeInfo.h"

namespace dbus {

namespace {

constexpr WORD kDispatchMethod = 0x1;
constexpr WORD kDispatchPropertyGet = 0x2;
constexpr WORD kDispatchPropertyPut = 0x4;
// The id under which a property put names its new value in DISPPARAMS.
constexpr DISPID kDispidPropertyPut = -3;
// Sent as the scode of a VT_ERROR argument, this marks an optional argument as left out.
constexpr HRESULT kParamNotFound = ToHResult(0x80020004);
// Keeps a property's writer apart from its reader: Title is read as Title and written as SetTitle.
constexpr char16_t kPutPrefix[] = u"Set";
constexpr char16_t kCreateInstance[] = u"CreateInstance";
constexpr char kHandedOutPrefix[] = "/objects/";
// Stands for a null object, because a D-Bus object path cannot be empty.
constexpr char kNoObjectPath[] = "/";

const char* const kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
const char* const kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
const char* const kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

// Q and U pass the length along, so a null inside the text does not cut it short.
QString Q(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
std::u16string U(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// D-Bus type codes, for the introspection text and for messages about wrong arguments.
const char* Signature(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Bool: return "b";
    case ValueKind::Int32: return "i";
    case ValueKind::Double: return "d";
    case ValueKind::String: return "s";
    case ValueKind::Object: return "o";
    case ValueKind::Variant: return "v";
    case ValueKind::None: break;
    }
    return "";
}

struct HResultName {
    uint32_t code;
    const char16_t* text;
};
// Searched by HResultMessage; a code without an entry is reported as plain "Error".
constexpr HResultName kHResultTexts[] = {
    {0x80004001, u"Not implemented"},
    {0x80004002, u"No such interface supported"},
    {0x80004003, u"Invalid pointer"},
    {0x80004004, u"Operation aborted"},
    {0x80004005, u"Unspecified error"},
    {0x80010001, u"Call was rejected by callee"},
    {0x8000FFFF, u"Catastrophic failure"},
    {0x80070005, u"Access denied"},
    {0x8007000E, u"Out of memory"},
    {0x80070057, u"One or more arguments are invalid"},
    {0x80020003, u"Member not found"},
    {0x80020004, u"Parameter not found"},
    {0x80020005, u"Type mismatch"},
    {0x80020006, u"Unknown name"},
    {0x8002000E, u"Invalid number of parameters"},
    {0x80040110, u"Class does not support aggregation"},
};

bool IsIntegral(int type)
{
    switch (type) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::UChar: case QMetaType::Char:
        return true;
    default:
        return false;
    }
}

// Owns the arguments of one Invoke. The destructor clears them, so strings and object references
// already converted are released however Call returns. With three arguments, index 0 reaches
// element 2, so callers can count in declared order while the array stays reversed.
class DispatchArgs {
public:
    explicit DispatchArgs(size_t count) : m_args(count) {}
    ~DispatchArgs()
    {
        for (VARIANT& arg : m_args)
            VariantClear(&arg);
    }
    DispatchArgs(const DispatchArgs&) = delete;
    DispatchArgs& operator=(const DispatchArgs&) = delete;
    // Argument i of the call: dispatch takes them last first.
    VARIANT& operator[](size_t i) { return m_args[m_args.size() - 1 - i]; }
    VARIANTARG* Data() { return m_args.empty() ? nullptr : m_args.data(); }
    UINT Count() const { return UINT(m_args.size()); }

private:
    std::vector<VARIANT> m_args;
};

// The bus type of a described argument or result; false when it does not cross.
bool KindOfType(VARTYPE type, ValueKind& kind)
{
    // A type outside this list, such as VT_UI4, makes ReadMember leave out the whole function
    // rather than expose it in part.
    switch (type) {
    case VT_VOID: case VT_EMPTY: kind = ValueKind::None; return true;
    case VT_BOOL: kind = ValueKind::Bool; return true;
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_UI1: case VT_UI2: kind = ValueKind::Int32; return true;
    case VT_R4: case VT_R8: case VT_DATE: kind = ValueKind::Double; return true;
    case VT_BSTR: kind = ValueKind::String; return true;
    case VT_DISPATCH: case VT_UNKNOWN: kind = ValueKind::Object; return true;
    case VT_VARIANT: kind = ValueKind::Variant; return true;
    default: return false;
    }
}

// One function of the type as a bus member; false when it cannot be called over the bus.
bool ReadMember(ITypeInfo& info, const FUNCDESC& function, DispatchMember& member)
{
    // A put by reference has no case, so such a function is not offered on the bus.
    switch (function.invkind) {
    case INVOKE_FUNC: member.kind = DispatchMember::Kind::Method; break;
    case INVOKE_PROPERTYGET: member.kind = DispatchMember::Kind::PropertyGet; break;
    case INVOKE_PROPERTYPUT: member.kind = DispatchMember::Kind::PropertyPut; break;
    default: return false;
    }
    member.id = function.memid;
    if (!KindOfType(function.elemdescFunc.tdesc.vt, member.result))
        return false;
    const size_t count = function.cParams > 0 ? size_t(function.cParams) : 0;
    for (size_t i = 0; i < count; ++i) {
        const ELEMDESC& argument = function.lprgelemdescParam[i];
        ValueKind kind = ValueKind::None;
        if (!KindOfType(argument.tdesc.vt, kind) || kind == ValueKind::None)
            return false;
        member.parameters.push_back(kind);
        // Counts the unbroken run of optional parameters at the end: optional, required, optional
        // goes 1, 0, 1, so just the last may be omitted.
        if (argument.paramdesc.wParamFlags & PARAMFLAG_FOPT)
            ++member.optionalCount;
        else
            member.optionalCount = 0; // only the last ones may be left off
    }
    // GetNames puts the member's own name first and the parameters' names after it, hence one
    // extra slot. It may return fewer names than there are parameters, and introspect then makes
    // one up.
    std::vector<BSTR> names(count + 1, nullptr);
    UINT found = 0;
    if (FAILED(info.GetNames(function.memid, names.data(), UINT(names.size()), &found)) || found == 0)
        return false;
    for (UINT i = 0; i < found; ++i) {
        std::u16string text = names[i] ? std::u16string(names[i], SysStringLen(names[i])) : std::u16string();
        // The strings from GetNames belong to the caller, so each is freed once copied.
        SysFreeString(names[i]);
        if (i == 0)
            member.name = std::move(text);
        else
            member.parameterNames.push_back(std::move(text));
    }
    return !member.name.empty();
}

} // namespace

// Fills type from the object's own type information. It returns false, leaving type untouched,
// when the attributes or the name cannot be had; a single function that cannot be read or does not
// cross is skipped and the others are kept.
bool ReadTypeInformation(IDispatch* object, DispatchType& type)
{
    ITypeInfo* info = nullptr;
    if (!object || FAILED(object->GetTypeInfo(0, 0, &info)) || !info)
        return false;
    TYPEATTR* attributes = nullptr;
    BSTR name = nullptr;
    bool read = SUCCEEDED(info->GetTypeAttr(&attributes)) && attributes &&
                SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)) && name;
    if (read) {
        type.name.assign(name, SysStringLen(name));
        type.members.clear();
        for (UINT i = 0; i < attributes->cFuncs; ++i) {
            FUNCDESC* function = nullptr;
            if (FAILED(info->GetFuncDesc(i, &function)) || !function)
                continue;
            DispatchMember member;
            if (ReadMember(*info, *function, member))
                type.members.push_back(std::move(member));
            // The description belongs to the type information and goes back here, which is why
            // ReadMember copies what it needs.
            info->ReleaseFuncDesc(function);
        }
    }
    // Reached on failure too, when the name or the attributes may be missing. The attributes have
    // to go back before info itself is released.
    SysFreeString(name);
    if (attributes)
        info->ReleaseTypeAttr(attributes);
    info->Release();
    return read;
}

// Gives, for instance, "0x80004005: Unspecified error". Raised and Call cut this text at its first
// colon to put a better explanation after the code, so the "code, colon, space" form must stay.
std::u16string HResultMessage(HRESULT result)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    const uint32_t code = static_cast<uint32_t>(result);
    std::u16string text = u"0x";
    // Takes the digits from the top four bits down, so there are always eight, leading zeros
    // included.
    for (int shift = 28; shift >= 0; shift -= 4)
        text.push_back(kHex[(code >> shift) & 0xF]);
    text += u": ";
    for (const HResultName& known : kHResultTexts)
        if (known.code == code)
            return text + known.text;
    return text + u"Error";
}

// ---- the bus objects

class AutomationBus::Impl {
public:
    class Node;

    Impl(std::u16string service, TypeReader reader)
        : m_service(Q(service)), m_reader(std::move(reader)), m_connection(QString())
    {
    }
    // Takes the nodes off the connection before they are destroyed, as the connection holds plain
    // pointers to them.
    ~Impl() { Stop(); }

    bool Start(std::string& error);
    void Stop();
    bool Started() const { return m_started; }
    bool Publish(const QString& path, IDispatch* object, IClassFactory* factory);
    void Withdraw(const QString& path);
    size_t HandedOutCount() const
    {
        size_t count = 0;
        // The path prefix is the one mark that tells handed-out nodes from published ones, so
        // published paths need to stay outside /objects/.
        for (const auto& [path, node] : m_nodes)
            count += path.startsWith(QLatin1String(kHandedOutPrefix)) ? 1 : 0;
        return count;
    }

    // The bus object of an object handed to the caller, made when it has none.
    bool HandOut(IDispatch* object, const QString& caller, QString& path, HRESULT& failure);
    IDispatch* ObjectAt(const QString& path) const;
    bool IsOwnUser(const QDBusMessage& message);
    const QString& Service() const { return m_service; }
    QString InterfaceOf(const std::u16string& typeName) const { return m_service + u'.' + Q(typeName); }
    void SetCallScope(CallScope scope) { m_scope = std::move(scope); }
    void SetAbandonedHandler(AutomationBus::AbandonedHandler handler) { m_abandoned = std::move(handler); }
    // Runs call within the scope; what the user would have been told comes back.
    std::u16string Scoped(const std::function<void()>& call)
    {
        // Without a scope the call runs directly and there is nothing to report back.
        if (!m_scope) {
            call();
            return {};
        }
        const CallScope scope = m_scope; // a call may set another
        return scope(call);
    }

private:
    void CallerLeft(const QString& caller);

    QString m_service;
    TypeReader m_reader;
    // An unconnected placeholder until Start puts the session bus here.
    QDBusConnection m_connection;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    // Keyed by object path. The pointers are shared so that a node can outlive its removal while
    // it is still answering a call.
    std::map<QString, std::shared_ptr<Node>> m_nodes;
    // Only ever counts up, so a path that was withdrawn is not given to another object later and a
    // stale one finds nothing.
    uint64_t m_nextObject = 1;
    bool m_started = false;
    CallScope m_scope;
    AutomationBus::AbandonedHandler m_abandoned;
};

// The bus side of one object or one class factory, holding references to it for as long as the
// node lives. It describes itself in introspect and serves calls in handleMessage; Qt delivers
// both because the node is registered as a virtual object.
class AutomationBus::Impl::Node final : public QDBusVirtualObject, public std::enable_shared_from_this<Node> {
public:
    Node(Impl& bus, QString path, IDispatch* object, IClassFactory* factory, DispatchType type)
        : m_bus(bus), m_path(std::move(path)), m_object(object), m_factory(factory), m_type(std::move(type))
    {
        if (m_object) {
            m_object->AddRef();
            // COM promises the same IUnknown pointer for an object whichever interface it is asked
            // through, so HandOut can compare this one to see whether an object already has a
            // node. The reference keeps the address from being reused meanwhile.
            m_object->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&m_identity));
        }
        if (m_factory)
            m_factory->AddRef();
        // A factory comes without type information, so its interface carries a fixed name instead
        // of a type's.
        m_interface = m_factory ? m_bus.InterfaceOf(kClassObjectInterface) : m_bus.InterfaceOf(m_type.name);
    }
    ~Node() override
    {
        if (m_identity)
            m_identity->Release();
        if (m_object)
            m_object->Release();
        if (m_factory)
            m_factory->Release();
    }

    const QString& Path() const { return m_path; }
    IDispatch* Object() const { return m_object; }
    IUnknown* Identity() const { return m_identity; }
    // The bus names of the callers that were given this path. HandOut adds to it and CallerLeft
    // removes; a caller given the same object twice appears once.
    std::set<QString>& Holders() { return m_holders; }

    QString introspect(const QString&) const override
    {
        QString xml = QStringLiteral("<interface name=\"%1\">\n").arg(m_interface);
        if (m_factory)
            xml += QStringLiteral("<method name=\"%1\"><arg name=\"object\" type=\"o\" direction=\"out\"/></method>\n")
                       .arg(Q(kCreateInstance));
        // Properties are described as methods as well, a reader with a result and a writer with
        // its value as the last argument. The names come from BusName, the same function Answer
        // matches against, so the description and the dispatch agree.
        for (const DispatchMember& member : m_type.members) {
            xml += QStringLiteral("<method name=\"%1\">").arg(Q(BusName(member)));
            for (size_t i = 0; i < member.parameters.size(); ++i) {
                // A parameter without a name is called by its index, so the first becomes arg0.
                const QString name = i < member.parameterNames.size() && !member.parameterNames[i].empty()
                                         ? Q(member.parameterNames[i])
                                         : QStringLiteral("arg%1").arg(i);
                xml += QStringLiteral("<arg name=\"%1\" type=\"%2\" direction=\"in\"/>")
                           .arg(name, QLatin1String(Signature(member.parameters[i])));
            }
            if (member.result != ValueKind::None)
                xml += QStringLiteral("<arg name=\"result\" type=\"%1\" direction=\"out\"/>")
                           .arg(QLatin1String(Signature(member.result)));
            xml += QStringLiteral("</method>\n");
        }
        return xml + QStringLiteral("</interface>\n");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        // D-Bus lets a caller leave out the interface; such a call is accepted and matched by
        // member name alone.
        if (!message.interface().isEmpty() && message.interface() != m_interface)
            return false;
        // The bus, a nested loop in a call or the caller leaving may withdraw this object
        // while it answers.
        const std::shared_ptr<Node> self = shared_from_this();
        QDBusMessage reply = Answer(message);
        // The reply is sent from here, and true tells Qt that the message has been dealt with.
        connection.send(reply);
        return true;
    }

private:
    static std::u16string BusName(const DispatchMember& member)
    {
        return member.kind == DispatchMember::Kind::PropertyPut ? kPutPrefix + member.name : member.name;
    }

    // Errors share one name under the service, and the message text carries the HRESULT that tells
    // them apart.
    static QDBusMessage Failure(const QDBusMessage& message, HRESULT result, const QString& service)
    {
        return message.createErrorReply(service + u'.' + Q(kHResultErrorName), Q(HResultMessage(result)));
    }

    QDBusMessage Answer(const QDBusMessage& message)
    {
        // Comes before the lookup, so a caller of another user gets the same refusal whether or
        // not the member exists.
        if (!m_bus.IsOwnUser(message))
            return message.createErrorReply(QLatin1String(kAccessDenied), QStringLiteral("only the user's own programs may call"));
        const std::u16string name = U(message.member());
        if (m_factory && name == kCreateInstance)
            return CreateInstance(message);
        // When two members share a bus name, the one read first from the type answers.
        for (const DispatchMember& member : m_type.members)
            if (BusName(member) == name)
                return Call(message, member);
        return message.createErrorReply(QLatin1String(kUnknownMethod),
                                        QStringLiteral("no member %1 on %2").arg(message.member(), m_interface));
    }

    // A member that failed inside dispatch: the caller gets the member's own HRESULT.
    QDBusMessage Raised(const QDBusMessage& message, EXCEPINFO& exception, const std::u16string& told)
    {
        // A callee may put off filling in the details until they are wanted; this has to run
        // before any other field is read.
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        // An exception whose scode is not a failure code is reported as E_FAIL, so the caller does
        // not see a success code in an error.
        const HRESULT code = FAILED(exception.scode) ? exception.scode : E_FAIL;
        QString text = Q(HResultMessage(code));
        // The code and its colon are kept and the rest replaced: in "0x80004005: Unspecified
        // error" the colon is at 10, so the first 12 characters stay. The object's description
        // goes first, then what the user would have been told, and the table's text remains when
        // both are empty.
        if (exception.bstrDescription && SysStringLen(exception.bstrDescription) > 0)
            text = text.left(text.indexOf(u':') + 2) +
                   QString::fromUtf16(exception.bstrDescription, qsizetype(SysStringLen(exception.bstrDescription)));
        else if (!told.empty())
            text = text.left(text.indexOf(u':') + 2) + Q(told);
        // Invoke hands these three strings over to its caller, so they are freed once the text is
        // built.
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        return message.createErrorReply(m_bus.Service() + u'.' + Q(kHResultErrorName), text);
    }

    QDBusMessage CreateInstance(const QDBusMessage& message)
    {
        if (!message.arguments().isEmpty())
            return message.createErrorReply(QLatin1String(kInvalidArgs), QStringLiteral("CreateInstance takes no arguments"));
        IDispatch* made = nullptr;
        HRESULT result = m_factory->CreateInstance(nullptr, IDispatch::iid, reinterpret_cast<void**>(&made));
        // Success without an object is treated as a failure too, since there is nothing to give a
        // path.
        if (FAILED(result) || !made)
            return Failure(message, FAILED(result) ? result : E_FAIL, m_bus.Service());
        QString path;
        const bool handed = m_bus.HandOut(made, message.service(), path, result);
        // The node took its own reference, so this one is dropped either way; if handing out
        // failed, that may be the object's end.
        made->Release();
        if (!handed)
            return Failure(message, result, m_bus.Service());
        return message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
    }

    QDBusMessage Call(const QDBusMessage& message, const DispatchMember& member)
    {
        const QList<QVariant> given = message.arguments();
        // With three parameters of which one is optional, two or three arguments are accepted.
        const size_t required = member.parameters.size() - std::min(member.optionalCount, member.parameters.size());
        if (size_t(given.size()) < required || size_t(given.size()) > member.parameters.size())
            return message.createErrorReply(
                QLatin1String(kInvalidArgs),
                QStringLiteral("%1 takes %2 to %3 arguments").arg(message.member()).arg(required).arg(member.parameters.size()));
        DispatchArgs args(member.parameters.size());
        for (size_t i = 0; i < member.parameters.size(); ++i) {
            if (i >= size_t(given.size())) {
                // The callee still sees the full number of arguments, with those left off marked
                // as missing.
                args[i].vt = VT_ERROR;
                args[i].scode = kParamNotFound;
                continue;
            }
            QString why;
            // Returning early is fine for the arguments converted so far, because args clears
            // them.
            if (!FromBus(given[qsizetype(i)], member.parameters[i], args[i], why))
                return message.createErrorReply(QLatin1String(kInvalidArgs),
                                                QStringLiteral("argument %1 of %2: %3").arg(i + 1).arg(message.member(), why));
        }
        DISPPARAMS params;
        params.rgvarg = args.Data();
        params.cArgs = args.Count();
        DISPID putId = kDispidPropertyPut;
        WORD flags = kDispatchMethod;
        if (member.kind == DispatchMember::Kind::PropertyGet)
            flags = kDispatchPropertyGet;
        if (member.kind == DispatchMember::Kind::PropertyPut) {
            flags = kDispatchPropertyPut;
            // The new value is the only named argument. It is the last one on the bus and so lies
            // first in the reversed array, where dispatch expects named arguments. putId has to
            // stay alive until Invoke returns.
            params.rgdispidNamedArgs = &putId;
            params.cNamedArgs = 1;
        }
        VARIANT result;
        UINT argumentError = 0;
        EXCEPINFO exception;
        const bool wantsResult = member.kind != DispatchMember::Kind::PropertyPut;
        // Stands as the outcome should a scope return without running the call.
        HRESULT hr = E_FAIL;
        // Invoke may run a nested event loop in here, so this node can be withdrawn before it
        // returns; handleMessage's own reference keeps its fields usable.
        const std::u16string told = m_bus.Scoped([&] {
            hr = m_object->Invoke(member.id, IID_NULL, 0, flags, &params, wantsResult ? &result : nullptr, &exception,
                                  &argumentError);
        });
        if (FAILED(hr)) {
            VariantClear(&result);
            if (hr == DISP_E_EXCEPTION)
                return Raised(message, exception, told);
            // Without exception details, what the user would have been told replaces the table's
            // text, and the code before the colon is kept.
            return told.empty() ? Failure(message, hr, m_bus.Service())
                                : message.createErrorReply(m_bus.Service() + u'.' + Q(kHResultErrorName),
                                                           Q(HResultMessage(hr)).section(u':', 0, 0) + QStringLiteral(": ") + Q(told));
        }
        QVariant value;
        // The result is cleared only after conversion: until then it may hold the sole reference
        // to a returned object, and HandOut needs the object alive to give it a node.
        hr = ToBus(result, member.result, message.service(), value);
        VariantClear(&result);
        if (FAILED(hr))
            return Failure(message, hr, m_bus.Service());
        return member.result == ValueKind::None ? message.createReply() : message.createReply(value);
    }

    // Turns one bus value into a VARIANT that owns its contents. On failure out is left as it was
    // and why says what was wrong.
    bool FromBus(const QVariant& given, ValueKind kind, VARIANT& out, QString& why)
    {
        QVariant value = given;
        // The value's own type picks the kind here, and the checks below then apply to it. A
        // 64-bit 5 becomes an Int32, while 3000000000 is beyond INT_MAX and becomes a Double.
        if (kind == ValueKind::Variant) {
            if (value.userType() == qMetaTypeId<QDBusVariant>())
                value = qvariant_cast<QDBusVariant>(value).variant();
            const int type = value.userType();
            if (type == QMetaType::Bool)
                kind = ValueKind::Bool;
            else if (IsIntegral(type) && value.toLongLong() >= INT_MIN && value.toLongLong() <= INT_MAX)
                kind = ValueKind::Int32;
            else if (IsIntegral(type) || type == QMetaType::Double)
                kind = ValueKind::Double;
            else if (type == QMetaType::QString)
                kind = ValueKind::String;
            else if (type == qMetaTypeId<QDBusObjectPath>())
                kind = ValueKind::Object;
            else {
                why = QStringLiteral("a value of a type that does not cross");
                return false;
            }
        }
        const int type = value.userType();
        switch (kind) {
        case ValueKind::Bool:
            if (type != QMetaType::Bool)
                break;
            out.vt = VT_BOOL;
            // VARIANT_TRUE is -1, not 1, so the C++ bool is not stored directly.
            out.boolVal = value.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
            return true;
        case ValueKind::Int32: {
            bool fits = false;
            const qlonglong number = value.toLongLong(&fits);
            // An unsigned 64-bit value is also checked unsigned: one beyond the signed range could
            // turn negative in number and slip between the two limits.
            if (!IsIntegral(type) || !fits || number < INT_MIN || number > INT_MAX || (type == QMetaType::ULongLong && value.toULongLong() > INT_MAX))
                break;
            out.vt = VT_I4;
            out.lVal = LONG(number);
            return true;
        }
        case ValueKind::Double:
            // Integers are taken as well, so a 3 arrives as 3.0.
            if (type != QMetaType::Double && !IsIntegral(type))
                break;
            out.vt = VT_R8;
            out.dblVal = value.toDouble();
            return true;
        case ValueKind::String: {
            if (type != QMetaType::QString)
                break;
            const std::u16string text = U(value.toString());
            out.vt = VT_BSTR;
            out.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
            return true;
        }
        case ValueKind::Object: {
            if (type != qMetaTypeId<QDBusObjectPath>())
                break;
            const QString path = qvariant_cast<QDBusObjectPath>(value).path();
            // Only paths of this bus resolve. The node of a class factory has no dispatch object,
            // so its path is refused like an unknown one.
            IDispatch* object = m_bus.ObjectAt(path);
            if (!object) {
                why = QStringLiteral("%1 is no object of %2").arg(path, m_bus.Service());
                return false;
            }
            // ObjectAt lends its pointer; this reference belongs to the argument and is released
            // when args clears it.
            object->AddRef();
            out.vt = VT_DISPATCH;
            out.punkVal = object;
            return true;
        }
        case ValueKind::None:
        case ValueKind::Variant:
            break;
        }
        why = QStringLiteral("expected %1").arg(QLatin1String(Signature(kind)));
        return false;
    }

    // Converts by the declared kind, while result.vt is whatever the member really returned. A few
    // near types are let through, such as VT_I4 for a Bool; others give a type mismatch. Object
    // results need the caller, who is recorded as a holder of the path.
    HRESULT ToBus(const VARIANT& result, ValueKind kind, const QString& caller, QVariant& out)
    {
        switch (kind) {
        case ValueKind::None:
            return S_OK;
        case ValueKind::Bool:
            if (result.vt == VT_BOOL)
                out = QVariant(result.boolVal != VARIANT_FALSE);
            else if (result.vt == VT_I4)
                out = QVariant(result.lVal != 0);
            else
                return DISP_E_TYPEMISMATCH;
            return S_OK;
        case ValueKind::Int32:
            switch (result.vt) {
            case VT_I4: case VT_INT: out = QVariant(int(result.lVal)); return S_OK;
            case VT_I2: out = QVariant(int(result.iVal)); return S_OK;
            case VT_UI2: out = QVariant(int(result.uiVal)); return S_OK;
            case VT_UI1: out = QVariant(int(result.bVal)); return S_OK;
            case VT_BOOL: out = QVariant(result.boolVal != VARIANT_FALSE ? 1 : 0); return S_OK;
            case VT_UI4: case VT_UINT:
                // The bus type is a signed 32-bit integer, so 2147483647 passes and 2147483648 is
                // refused instead of turning negative.
                if (result.ulVal > ULONG(INT_MAX))
                    return DISP_E_OVERFLOW;
                out = QVariant(int(result.ulVal));
                return S_OK;
            default: return DISP_E_TYPEMISMATCH;
            }
        case ValueKind::Double:
            switch (result.vt) {
            case VT_R8: case VT_DATE: out = QVariant(result.dblVal); return S_OK;
            case VT_R4: out = QVariant(double(result.fltVal)); return S_OK;
            case VT_I4: out = QVariant(double(result.lVal)); return S_OK;
            default: return DISP_E_TYPEMISMATCH;
            }
        case ValueKind::String:
            if (result.vt != VT_BSTR)
                return DISP_E_TYPEMISMATCH;
            // A null BSTR means an empty string by convention.
            out = QVariant(result.bstrVal ? QString::fromUtf16(result.bstrVal, qsizetype(SysStringLen(result.bstrVal)))
                                          : QString());
            return S_OK;
        case ValueKind::Object: {
            if (result.vt != VT_DISPATCH && result.vt != VT_UNKNOWN)
                return DISP_E_TYPEMISMATCH;
            if (!result.punkVal) {
                out = QVariant::fromValue(QDBusObjectPath(QLatin1String(kNoObjectPath)));
                return S_OK;
            }
            IDispatch* object = nullptr;
            // A VT_UNKNOWN result may not support dispatch, and without it there is nothing to
            // call over the bus.
            if (FAILED(result.punkVal->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&object))) || !object)
                return E_NOINTERFACE;
            QString path;
            HRESULT failure = S_OK;
            const bool handed = m_bus.HandOut(object, caller, path, failure);
            object->Release();
            if (!handed)
                return failure;
            out = QVariant::fromValue(QDBusObjectPath(path));
            return S_OK;
        }
        case ValueKind::Variant: {
            QVariant inner;
            switch (result.vt) {
            // D-Bus has no null value, so an empty or null result is sent as an empty string.
            case VT_EMPTY: case VT_NULL: inner = QVariant(QString()); break;
            case VT_BOOL: inner = QVariant(result.boolVal != VARIANT_FALSE); break;
            case VT_I2: inner = QVariant(int(result.iVal)); break;
            case VT_I4: case VT_INT: inner = QVariant(int(result.lVal)); break;
            // Inside a variant the unsigned type can be kept, so no range check is needed here.
            case VT_UI4: case VT_UINT: inner = QVariant(uint(result.ulVal)); break;
            case VT_ERROR: inner = QVariant(int(result.scode)); break;
            case VT_R4: inner = QVariant(double(result.fltVal)); break;
            case VT_R8: case VT_DATE: inner = QVariant(result.dblVal); break;
            // The nested call writes the plain string into out, which is then wrapped in place.
            case VT_BSTR: return ToBus(result, ValueKind::String, caller, out) == S_OK
                                     ? (out = QVariant::fromValue(QDBusVariant(out)), S_OK)
                                     : DISP_E_TYPEMISMATCH;
            case VT_DISPATCH: case VT_UNKNOWN: {
                QVariant path;
                // Goes through the Object case, so an object inside a variant is given a path and
                // a holder like a direct one.
                const HRESULT hr = ToBus(result, ValueKind::Object, caller, path);
                if (FAILED(hr))
                    return hr;
                inner = path;
                break;
            }
            default: return DISP_E_BADVARTYPE;
            }
            // The wrapper makes Qt send a real variant; the bare value would go out under its own
            // type and not match the introspected "v".
            out = QVariant::fromValue(QDBusVariant(inner));
            return S_OK;
        }
        }
        return DISP_E_TYPEMISMATCH;
    }

    Impl& m_bus;
    QString m_path;
    IDispatch* m_object = nullptr;
    IUnknown* m_identity = nullptr;
    IClassFactory* m_factory = nullptr;
    DispatchType m_type;
    QString m_interface;
    std::set<QString> m_holders;
};

bool AutomationBus::Impl::Start(std::string& error)
{
    // Starting twice is harmless; a failed start leaves m_started false, so it can be tried again.
    if (m_started)
        return true;
    if (!QCoreApplication::instance()) {
        error = "the toolkit does not run";
        return false;
    }
    m_connection = QDBusConnection::sessionBus();
    if (!m_connection.isConnected()) {
        error = "no session bus: " + m_connection.lastError().message().toStdString();
        return false;
    }
    QDBusConnectionInterface* bus = m_connection.interface();
    // Without queueing, a name already owned fails at once instead of being granted at some later
    // time, and the owner here cannot be replaced.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->registerService(m_service, QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        error = "the name " + m_service.toStdString() + " is taken on the session bus";
        return false;
    }
    m_watcher = std::make_unique<QDBusServiceWatcher>();
    m_watcher->setConnection(m_connection);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    // The connection ends with the watcher, which Stop destroys, so the captured this is not used
    // afterwards.
    QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceUnregistered,
                     [this](const QString& caller) { CallerLeft(caller); });
    m_started = true;
    return true;
}

// Objects leave the connection before their nodes go, and the name is given up last. The nodes
// drop their references here without the abandoned handler being told.
void AutomationBus::Impl::Stop()
{
    if (!m_started)
        return;
    for (const auto& [path, node] : m_nodes)
        m_connection.unregisterObject(path);
    m_nodes.clear();
    m_watcher.reset();
    m_connection.unregisterService(m_service);
    m_started = false;
}

bool AutomationBus::Impl::Publish(const QString& path, IDispatch* object, IClassFactory* factory)
{
    // A path can be used once; a second Publish on it fails and leaves the first in place.
    if (!m_started || m_nodes.count(path) || (!object && !factory))
        return false;
    // Stays empty for a factory, whose node then answers to CreateInstance alone.
    DispatchType type;
    if (object && !m_reader(object, type))
        return false;
    auto node = std::make_shared<Node>(*this, path, object, factory, std::move(type));
    // SingleNode covers this exact path and nothing below it. If registering fails, the node is
    // destroyed and releases what it took.
    if (!m_connection.registerVirtualObject(path, node.get(), QDBusConnection::SingleNode))
        return false;
    m_nodes.emplace(path, std::move(node));
    return true;
}

void AutomationBus::Impl::Withdraw(const QString& path)
{
    auto found = m_nodes.find(path);
    if (found == m_nodes.end())
        return;
    // Unregistered first, because the connection must not keep a pointer to a node that erase may
    // destroy. The abandoned handler is not called on this way out.
    m_connection.unregisterObject(path);
    m_nodes.erase(found);
}

bool AutomationBus::Impl::HandOut(IDispatch* object, const QString& caller, QString& path, HRESULT& failure)
{
    IUnknown* identity = nullptr;
    if (FAILED(object->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&identity))) || !identity) {
        failure = E_NOINTERFACE;
        return false;
    }
    identity->Release(); // compared only, the node holds its own
    // An object that already has a node keeps its path, so the same object looks the same to
    // different callers.
    for (const auto& [nodePath, node] : m_nodes) {
        if (node->Identity() != identity)
            continue;
        path = nodePath;
        // A published node gets no holders and therefore stays when callers leave. insert reports
        // false for a caller already recorded here, which needs no further watching.
        if (nodePath.startsWith(QLatin1String(kHandedOutPrefix)) && node->Holders().insert(caller).second)
            m_watcher->addWatchedService(caller);
        return true;
    }
    DispatchType type;
    if (!m_reader(object, type)) {
        failure = E_NOINTERFACE;
        return false;
    }
    // The first such object becomes /objects/1.
    path = QLatin1String(kHandedOutPrefix) + QString::number(m_nextObject++);
    auto node = std::make_shared<Node>(*this, path, object, nullptr, std::move(type));
    if (!m_connection.registerVirtualObject(path, node.get(), QDBusConnection::SingleNode)) {
        failure = E_FAIL;
        return false;
    }
    node->Holders().insert(caller);
    m_watcher->addWatchedService(caller);
    m_nodes.emplace(path, std::move(node));
    return true;
}

// Lends the pointer without a reference; whoever keeps it must add one. It is null for an unknown
// path and for a factory's node.
IDispatch* AutomationBus::Impl::ObjectAt(const QString& path) const
{
    auto found = m_nodes.find(path);
    return found == m_nodes.end() ? nullptr : found->second->Object();
}

bool AutomationBus::Impl::IsOwnUser(const QDBusMessage& message)
{
    // Asks the bus itself who owns the sender's connection, as a message does not carry the user
    // id. No valid answer, for instance because the caller has already left, counts as a refusal.
    const QDBusReply<uint> uid = m_connection.interface()->serviceUid(message.service());
    return uid.isValid() && uid.value() == ::getuid();
}

void AutomationBus::Impl::CallerLeft(const QString& caller)
{
    m_watcher->removeWatchedService(caller);
    // Told after the loop: what the handler does may change the nodes.
    std::vector<IDispatch*> abandoned;
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        std::set<QString>& holders = it->second->Holders();
        // Nodes this caller did not hold stay, and so do those with other holders: held by two
        // callers, a node survives the first leaving and goes with the second.
        if (holders.erase(caller) == 0 || !holders.empty()) {
            ++it;
            continue;
        }
        if (IDispatch* object = it->second->Object(); object && m_abandoned) {
            // Erasing the node releases its reference, so this one keeps the object alive until
            // the handler has seen it.
            object->AddRef();
            abandoned.push_back(object);
        }
        m_connection.unregisterObject(it->first);
        it = m_nodes.erase(it);
    }
    // A copy, since the handler may set another one while it runs. It is not called when empty,
    // because then nothing was collected.
    const AutomationBus::AbandonedHandler handler = m_abandoned;
    for (IDispatch* object : abandoned) {
        handler(object);
        object->Release();
    }
}

// ---- AutomationBus

AutomationBus::AutomationBus(std::u16string serviceName, TypeReader reader)
    : m_impl(std::make_unique<Impl>(std::move(serviceName), std::move(reader)))
{
}

// Defined here, where Impl is complete, as the unique_ptr needs that to destroy it; Impl's
// destructor does the stopping.
AutomationBus::~AutomationBus() = default;

bool AutomationBus::Start() { return m_impl->Start(m_error); }
bool AutomationBus::Started() const { return m_impl->Started(); }

bool AutomationBus::Publish(const std::u16string& path, IDispatch* object)
{
    // A null object is refused before it reaches Impl, and the same holds for a null factory in
    // PublishClass.
    return object && m_impl->Publish(Q(path), object, nullptr);
}

bool AutomationBus::PublishClass(const std::u16string& path, IClassFactory* factory)
{
    return factory && m_impl->Publish(Q(path), nullptr, factory);
}

void AutomationBus::Withdraw(const std::u16string& path) { m_impl->Withdraw(Q(path)); }

void AutomationBus::SetCallScope(CallScope scope) { m_impl->SetCallScope(std::move(scope)); }

void AutomationBus::SetAbandonedHandler(AbandonedHandler handler) { m_impl->SetAbandonedHandler(std::move(handler)); }

size_t AutomationBus::HandedOutCount() const { return m_impl->HandedOutCount(); }

} // namespace dbus
