#pragma once
// The find criteria: by value (local maximum and minimum, data above and below a level), by
// position (file and record ends, the next and previous record, a move by seconds) and by
// comment or event marker, each with a static class object that keeps its last-used
// parameters, names and describes it and creates it.
#include <cstdint>

#include "app/editing/find/FindInterfaces.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"

namespace Kymar {

// One row of the criteria's table.
struct FindRow {
    uint16_t number;
    const char16_t* className;
    UINT category;
    UINT name;
    UINT forwardText; // the description for direction 1
    UINT otherText;   // for any other direction
    const char16_t* dialog;
    uint32_t flags;
};

// The class id of criterion number n.
TQuonId FindClassId(uint16_t number);

// The shared count and the operations that do nothing.
class FindBase : public IKymarFind {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;

    HRESULT Read(IBinInStream*) override { return S_OK; }
    HRESULT Write(IBinOutStream*) override { return S_OK; }
    HRESULT InitDialog(HWND) override { return S_OK; }
    HRESULT ReadDialog(HWND) override { return S_OK; }
    HRESULT OnDialogCommand(HWND, UINT, WPARAM, LPARAM) override { return 1; }

protected:
    FindBase() = default;
    virtual ~FindBase() = default;

private:
    ULONG m_refs = 0;
};

class FindClassBase : public IFindClass {
public:
    explicit FindClassBase(const FindRow& row) : m_row(row) {}
    virtual ~FindClassBase() = default;

    // Static objects: the count does nothing.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT GetClassId(TQuonId* id) override;
    HRESULT GetCategory(const GUID** category) override;
    HRESULT GetClassName(BSTR* name) override;
    HRESULT CreateFromStream(TQuonId typeId, IBinInStream* stream, IPersistObject** object) override;
    HRESULT GetCategoryName(Kel::String* name) override;
    HRESULT GetName(Kel::String* name) override;
    HRESULT GetDescription(int32_t direction, Kel::String* text) override;
    HRESULT GetDialogTemplate(const char16_t** name) override;
    HRESULT GetFlags(uint32_t* flags) override;

    const FindRow& Row() const { return m_row; }

private:
    const FindRow& m_row;
};

// The class object of criterion T, whose Params are its last-used parameters.
template <typename T>
class FindClass final : public FindClassBase {
public:
    using Params = typename T::Params;
    FindClass() : FindClassBase(T::kRow) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return E_FAIL;
        Kel::COMPtr<IKymarFind> made(new T(lastUsed));
        return made->QueryInterface(riid, object);
    }
    HRESULT ResetDefaults() override
    {
        lastUsed = Params{};
        return S_OK;
    }

    Params lastUsed;
};

template <typename T>
FindClass<T>& TheFindClass()
{
    static FindClass<T> made;
    return made;
}

// ---- the criteria -------------------------------------------------------------------------------

struct NoParams {};

// Parameters of the local extremum criteria: the hysteresis as a fraction.
struct ExtremumParams {
    double fraction = 0.05;
};

template <bool Maximum>
class FindLocalExtremum final : public FindBase {
public:
    using Params = ExtremumParams;
    static const FindRow kRow;
    explicit FindLocalExtremum(const Params& params) : m_params(params) {}

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* id) override;
    HRESULT Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start, uint32_t* found) override;
    HRESULT InitDialog(HWND dialog) override;
    HRESULT ReadDialog(HWND dialog) override;
    HRESULT OnDialogCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

    double Fraction() const { return m_params.fraction; }

private:
    Params m_params;
};
using FindLocalMax = FindLocalExtremum<true>;
using FindLocalMin = FindLocalExtremum<false>;

struct LevelParams {
    float level = 0.0f;
};

template <bool Above>
class FindDataLevel final : public FindBase {
public:
    using Params = LevelParams;
    static const FindRow kRow;
    explicit FindDataLevel(const Params& params) : m_params(params) {}

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* id) override;
    HRESULT Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start, uint32_t* found) override;
    HRESULT InitDialog(HWND dialog) override;
    HRESULT ReadDialog(HWND dialog) override;

    float Level() const { return m_params.level; }

private:
    Params m_params;
};
using FindDataAbove = FindDataLevel<true>;
using FindDataBelow = FindDataLevel<false>;

// The position criteria, by their number 4 to 9.
template <uint16_t Number>
class FindPosition final : public FindBase {
public:
    using Params = NoParams;
    static const FindRow kRow;
    explicit FindPosition(const Params&) {}

    HRESULT GetObjId(TQuonId* id) override;
    HRESULT Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start, uint32_t* found) override;
};
using FindStartOfFile = FindPosition<4>;
using FindEndOfFile = FindPosition<5>;
using FindStartOfRecord = FindPosition<6>;
using FindEndOfRecord = FindPosition<7>;
using FindStartOfNextRecord = FindPosition<8>;
using FindEndOfPreviousRecord = FindPosition<9>;

struct MoveParams {
    double seconds = 1.0;
};

template <bool Forward>
class FindMove final : public FindBase {
public:
    using Params = MoveParams;
    static const FindRow kRow;
    explicit FindMove(const Params& params) : m_params(params) {}

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* id) override;
    HRESULT Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start, uint32_t* found) override;
    HRESULT InitDialog(HWND dialog) override;
    HRESULT ReadDialog(HWND dialog) override;

private:
    Params m_params;
};
using FindMoveForward = FindMove<true>;
using FindMoveBackward = FindMove<false>;

struct CommentParams {
    Kel::String text;
    bool thisChannelOnly = false;
};

class FindComment final : public FindBase {
public:
    using Params = CommentParams;
    static const FindRow kRow;
    static constexpr int kMostTextCharacters = 256;
    explicit FindComment(const Params& params) : m_params(params) {}

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* id) override;
    HRESULT Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start, uint32_t* found) override;
    HRESULT InitDialog(HWND dialog) override;
    HRESULT ReadDialog(HWND dialog) override;

    const Params& Parameters() const { return m_params; }

private:
    Params m_params;
};

struct MarkerParams {
    bool thisChannelOnly = false;
};

// The event-marker criterion (the repeated selection's search of the same name lives in
// Kymar::RepeatSearch).
class FindEventMarker final : public FindBase {
public:
    using Params = MarkerParams;
    static const FindRow kRow;
    explicit FindEventMarker(const Params& params) : m_params(params) {}

    HRESULT Read(IBinInStream* stream) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT GetObjId(TQuonId* id) override;
    HRESULT Find(IKymarData2* data, int32_t channel, int32_t direction, uint32_t start, uint32_t* found) override;
    HRESULT InitDialog(HWND dialog) override;
    HRESULT ReadDialog(HWND dialog) override;

    const Params& Parameters() const { return m_params; }

private:
    Params m_params;
};

// The rows of the table, defined with the criteria.
template <>
const FindRow FindLocalMax::kRow;
template <>
const FindRow FindLocalMin::kRow;
template <>
const FindRow FindDataAbove::kRow;
template <>
const FindRow FindDataBelow::kRow;
template <>
const FindRow FindStartOfFile::kRow;
template <>
const FindRow FindEndOfFile::kRow;
template <>
const FindRow FindStartOfRecord::kRow;
template <>
const FindRow FindEndOfRecord::kRow;
template <>
const FindRow FindStartOfNextRecord::kRow;
template <>
const FindRow FindEndOfPreviousRecord::kRow;
template <>
const FindRow FindMoveForward::kRow;
template <>
const FindRow FindMoveBackward::kRow;

// Registers the 14 class objects with the factory (the program's start-up and the tests).
void RegisterFindClasses(IObjectFactory* factory);
// Every criterion's class object, by number.
FindClassBase* FindClassOf(uint16_t number);

} // namespace Kymar
