/*
 * Keeps one shared object for each distinct units conversion and answers interface calls from it.
 * Intern looks a value up by hash in a process-wide set and hands out the held object or adds a
 * new one; the destructor takes the object out again. The set stores bare pointers and counts no
 * references, so the holders alone decide how long a conversion lives. Calls on a conversion pass
 * on to its constant UnitConvertInfo, and handles that hold nothing usable fall back to the
 * default conversion.
 */
#include "app/data/units/UnitConversion.h"

#include <array>
#include <new>

#include "app/data/units/UnitNames.h"
#include "base/containers/NodePool.h"
#include "base/errors/Errors.h"

namespace UnitConvert {
namespace {

// The live conversions, chained in buckets by hash.
class ConversionSet {
public:
    static constexpr size_t kBuckets = 111;
    static constexpr int32_t kNodesPerBlock = 32;

    Conversion* Find(const UnitConvertInfo& info, uint32_t hash) const
    {
        // The bucket mixes different hashes (5 and 116 both fall in bucket 5), so the full hash is
        // compared first and the costly Equals runs only on likely matches.
        for (Node* node = m_buckets[hash % kBuckets]; node; node = node->next)
            if (node->conversion->HashValue() == hash && node->conversion->Info().Equals(info))
                return node->conversion;
        return nullptr;
    }
    void Insert(Conversion* conversion)
    {
        Node*& head = m_buckets[conversion->HashValue() % kBuckets];
        // The old head is read into the node before head is overwritten, so the new node leads the
        // chain and the rest follows it.
        head = new (m_pool.Allocate()) Node{head, conversion};
    }
    // By identity: a conversion need not equal itself (a NaN read from a damaged file).
    void Remove(const Conversion* conversion)
    {
        // The link is the pointer that leads to a node, either the bucket head or the previous
        // node's next, so unlinking the first node needs no case of its own. A conversion that is
        // not in the set changes nothing.
        for (Node** link = &m_buckets[conversion->HashValue() % kBuckets]; *link; link = &(*link)->next) {
            if ((*link)->conversion != conversion)
                continue;
            Node* gone = *link;
            *link = gone->next;
            m_pool.Free(gone);
            return;
        }
    }

private:
    struct Node {
        Node* next;
        Conversion* conversion;
    };

    std::array<Node*, kBuckets> m_buckets{};
    NodePool m_pool{sizeof(Node), kNodesPerBlock};
};

// Lives until the process ends, so that conversions released late still find it.
ConversionSet& Held()
{
    static ConversionSet* set = new ConversionSet();
    return *set;
}

HRESULT ReturnText(const Kel::String& text, IAutoKelString** out)
{
    return out ? Kel::HandOutText(text, out) : E_INVALIDARG;
}

// The output is nulled before make runs, so if building the text throws, the caller still finds
// null there and not an old pointer.
template <typename Make>
HRESULT ReturnMadeText(IAutoKelString** out, Make make)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return Kel::GuardedCall([&] { return ReturnText(make(), out); });
}

} // namespace

Conversion::Conversion(const UnitConvertInfo& info) : m_info(info), m_hash(info.Hash()) {}

// The hash member is still alive while the destructor body runs, and Remove needs it to find the
// bucket.
Conversion::~Conversion() { Held().Remove(this); }

Conversion* Conversion::Intern(const UnitConvertInfo& info)
{
    ConversionSet& held = Held();
    Conversion* conversion = held.Find(info, info.Hash());
    if (!conversion) {
        conversion = new Conversion(info);
        held.Insert(conversion);
    }
    // Found and new conversions take the same path here: this is the caller's reference, and the
    // set holds none of its own.
    conversion->AddRef();
    return conversion;
}

Conversion* Conversion::Default()
{
    // The reference from Intern is never released, so this conversion stays in the set for good.
    // Callers get the pointer without a reference of their own and must add one if they mean to
    // release it.
    static Conversion* conversion = Intern(UnitConvertInfo());
    return conversion;
}

HRESULT Conversion::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Both ids are answered with the same pointer, so callers who compare IUnknown pointers to
    // test for identity get the right result.
    if (riid != IUnknown::iid && riid != IUnitsConversion::iid)
        return E_NOINTERFACE;
    *object = static_cast<IUnitsConversion*>(this);
    AddRef();
    return S_OK;
}

HRESULT Conversion::GetScaling(ULONG flags, double* scaling)
{
    if (!scaling)
        return E_INVALIDARG;
    // Writes two doubles, the scale and then the offset, so the caller's array must have room for
    // both.
    m_info.GetScaling(flags, scaling);
    return S_OK;
}

HRESULT Conversion::GetUnitsName(ULONG flags, IAutoKelString** name)
{
    return ReturnText(m_info.UnitsName(flags), name);
}

HRESULT Conversion::Convert(ULONG flags, double raw, double* value)
{
    if (!value)
        return E_INVALIDARG;
    *value = m_info.Convert(flags, raw);
    return S_OK;
}

HRESULT Conversion::FormatValue(ULONG flags, double raw, IAutoKelString** text)
{
    return ReturnMadeText(text, [&] { return m_info.FormatValue(flags, raw); });
}

HRESULT Conversion::FormatDifference(ULONG flags, double a, double b, IAutoKelString** text)
{
    return ReturnMadeText(text, [&] { return m_info.FormatDifference(flags, a, b); });
}

HRESULT Conversion::FormatValueWithUnits(ULONG flags, double raw, IAutoKelString** text)
{
    return ReturnMadeText(text, [&] { return m_info.FormatValueWithUnits(flags, raw); });
}

HRESULT Conversion::FormatDifferenceWithUnits(ULONG flags, double a, double b, IAutoKelString** text)
{
    return ReturnMadeText(text, [&] { return m_info.FormatDifferenceWithUnits(flags, a, b); });
}

// Flags of 0 select the user part when it is active, so the answer is then the user's decimals and
// otherwise the base's.
HRESULT Conversion::GetDecimals(LONG* decimals)
{
    if (!decimals)
        return E_INVALIDARG;
    *decimals = m_info.Decimals(0);
    return S_OK;
}

HRESULT Conversion::GetInfo(BaseUnitsScaleInfo* base, IAutoKelString** baseName, UnitConvertUserScaling* user,
                            IAutoKelString** userName)
{
    if (base)
        *base = m_info.base;
    if (baseName)
        ReturnText(m_info.base.unitsName.baseName, baseName);
    if (user)
        *user = m_info.user;
    if (userName)
        ReturnText(m_info.userUnits.baseName, userName);
    return S_OK;
}

HRESULT Conversion::GetLimits(ULONG flags, float* upper, float* lower)
{
    m_info.GetLimits(flags, upper, lower);
    return S_OK;
}

HRESULT Conversion::GetPrefixFactor(double* factor)
{
    if (!factor)
        return E_INVALIDARG;
    *factor = m_info.PrefixFactor();
    return S_OK;
}

HRESULT Conversion::GetCalibrationTexts(IAutoKelString** texts, VARIANT_BOOL* onePoint)
{
    // The caller's array needs one slot for each calibration text. The outputs are filled for an
    // inactive conversion too; S_FALSE only tells the caller that the user scaling does not apply.
    if (texts)
        for (size_t i = 0; i < m_info.calibrationTexts.size(); ++i)
            ReturnText(m_info.calibrationTexts[i], &texts[i]);
    if (onePoint)
        *onePoint = ToVariantBool(m_info.onePoint);
    return m_info.IsActive() ? S_OK : S_FALSE;
}

HRESULT Conversion::IsActive(VARIANT_BOOL* active)
{
    if (active)
        *active = ToVariantBool(m_info.IsActive());
    return m_info.IsActive() ? S_OK : S_FALSE;
}

HRESULT Conversion::GetUnitName(ULONG flags, IUnitName** name)
{
    if (!name)
        return E_INVALIDARG;
    *name = nullptr;
    return Kel::GuardedCall([&] {
        *name = UnitEntry::Create(m_info.GetUnit(flags));
        return S_OK;
    });
}

HRESULT Conversion::GetCalibrationValues(ULONG flags, double* values, VARIANT_BOOL* onePoint)
{
    if (!values)
        return E_INVALIDARG;
    if (onePoint)
        *onePoint = ToVariantBool(m_info.onePoint);
    return Kel::GuardedCall([&] {
        // The zeroed array gives the caller defined numbers even when the result is a failure
        // code. If parsing throws instead, the copy is skipped and values stays as it was.
        UnitConvertInfo::Values parsed{};
        const HRESULT hr = m_info.GetCalibrationValues(flags, parsed);
        std::copy(parsed.begin(), parsed.end(), values);
        return hr;
    });
}

HRESULT Conversion::WriteRecord(IBinOutStream* stream) const
{
    return Kel::GuardedCall([&] { return m_info.Write(stream); });
}

// The cast gives null both for a null interface and for an object of another class. No reference
// is added.
Conversion* FromInterface(IUnitsConversion* conversion) { return dynamic_cast<Conversion*>(conversion); }

// The result is borrowed: it stays valid only while the handle, or another holder, keeps that
// conversion.
const Conversion& Of(const UnitConvHandle& handle)
{
    if (const auto* held = dynamic_cast<const Conversion*>(handle.Get()))
        return *held;
    return *Conversion::Default();
}

void Assign(UnitConvHandle& handle, IUnitsConversion* conversion)
{
    Conversion* ours = FromInterface(conversion);
    handle.Assign(ours ? ours : Conversion::Default());
}

bool AssignInfo(UnitConvHandle& handle, const UnitConvertInfo& info)
{
    Conversion* made = Conversion::Intern(info);
    // Equal values share one object, so comparing addresses compares values: assigning the value
    // already held finds the same object and gives false. The test must come before Assign, after
    // which the handle would hold the new object. A value that does not equal itself counts as
    // changed each time.
    const bool changed = made != handle.Get();
    handle.Assign(made);
    // Drops the reference from Intern once the handle has its own; released earlier, a new
    // conversion could be destroyed before the handle took it.
    made->Release();
    return changed;
}

HRESULT ReadConversion(IBinInStream* stream, Conversion** conversion)
{
    if (!conversion)
        return E_INVALIDARG;
    *conversion = nullptr;
    if (!stream)
        return E_INVALIDARG;
    return Kel::GuardedCall([&] {
        UnitConvertInfo info;
        info.Read(stream);
        *conversion = Conversion::Intern(info);
        return S_OK;
    });
}

} // namespace UnitConvert
