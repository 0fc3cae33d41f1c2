/*
 * Keeps an in-process table of modules and answers the Windows resource calls from it.
 * Registration files bytes under a module by type and name, with one variant per language; string
 * tables are first gathered as texts, then built into counted blocks and stored the same way. A
 * lookup returns a pointer to the stored object, which LoadResource and LockResource only pass on.
 * One mutex guards the table and the application language, and Resolve and the helpers ending in
 * Locked expect the caller to hold it. Nothing here changes bytes once stored, so they are read
 * without the mutex.
 */
#include "platform/resource/Resource.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/crt/WideChar.h"

// The resource data of one module. Registered bytes are never moved or freed while the
// process runs, so that a pointer from LockResource stays valid.
struct HRSRC__ {
    std::vector<uint8_t> bytes;
};

namespace {

// A resource type or name: an integer id, or a text kept in upper case (names compare
// without regard to case).
struct ResourceKey {
    uint32_t id = 0;
    std::u16string text;

    friend auto operator<=>(const ResourceKey&, const ResourceKey&) = default;
};

ResourceKey KeyOf(LPCWSTR name)
{
    // Must come first: an integer id travels as a pointer value below 65536, which cannot be read
    // as a string.
    if (IS_INTRESOURCE(name))
        return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)), {}};
    ResourceKey key{0, std::u16string(name)};
    for (char16_t& c : key.text)
        c = crt::towupper(c);
    return key;
}

struct Variant {
    LANGID language;
    HRSRC__* data;
};

using TypeAndName = std::pair<ResourceKey, ResourceKey>;

// Slot i holds the text whose id leaves remainder i when divided by 16; an empty string stands for
// an absent text.
struct StringBlockTexts {
    std::array<std::u16string, kStringsPerBlock> texts;
};

} // namespace

struct HINSTANCE__ {
    std::u16string name;
    // Variants stay in the order their languages were first registered, which FindResourceW relies
    // on for its fallback.
    std::map<TypeAndName, std::vector<Variant>> resources;
    std::map<std::pair<LANGID, UINT>, StringBlockTexts> stringBlocks;
    // Owns the bytes the variants point to, and those of replaced variants too, so it only grows.
    std::vector<std::unique_ptr<HRSRC__>> storage;
};

namespace {

struct Registry {
    std::mutex mutex;
    // Handles are raw pointers to these objects, so each is allocated on its own and stays put
    // when the vector grows.
    std::vector<std::unique_ptr<HINSTANCE__>> modules;
    HINSTANCE__* program = nullptr;
    std::optional<LANGID> applicationLanguage;
};

Registry& TheRegistry()
{
    // Built on the first call, so static objects in other source files can register resources
    // whatever order they are constructed in.
    static Registry registry;
    return registry;
}

HINSTANCE__* FindModuleLocked(Registry& registry, std::u16string_view name)
{
    for (auto& module : registry.modules)
        if (crt::EqualNoCase(module->name, name))
            return module.get();
    return nullptr;
}

HINSTANCE__* ProgramModuleLocked(Registry& registry)
{
    if (!registry.program) {
        registry.modules.push_back(std::make_unique<HINSTANCE__>());
        registry.program = registry.modules.back().get();
    }
    return registry.program;
}

HINSTANCE__* Resolve(Registry& registry, HMODULE module) { return module ? module : ProgramModuleLocked(registry); }

// Stores the bytes as a new object and points the language's variant at it, so a handle found
// earlier still reads the old contents. A replaced variant keeps its place in the order.
void SetVariantLocked(HINSTANCE__* module, const TypeAndName& key, LANGID language, std::vector<uint8_t> bytes)
{
    module->storage.push_back(std::make_unique<HRSRC__>(HRSRC__{std::move(bytes)}));
    HRSRC__* data = module->storage.back().get();
    auto& variants = module->resources[key];
    for (auto& variant : variants) {
        if (variant.language == language) {
            variant.data = data;
            return;
        }
    }
    variants.push_back({language, data});
}

// Writes counts and characters low byte first: "ab" becomes 02 00 61 00 62 00, an absent text 00
// 00. All 16 slots are written, because a reader reaches one by stepping over those before it.
std::vector<uint8_t> BuildStringBlock(const StringBlockTexts& block)
{
    std::vector<uint8_t> bytes;
    auto put = [&](uint16_t word) {
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    };
    for (const auto& text : block.texts) {
        put(static_cast<uint16_t>(text.size()));
        for (char16_t c : text)
            put(static_cast<uint16_t>(c));
    }
    return bytes;
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR name)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (!name)
        return ProgramModuleLocked(registry);
    return FindModuleLocked(registry, name);
}

namespace resource {

HMODULE ProgramModule() { return GetModuleHandleW(nullptr); }

HMODULE ModuleNamed(std::u16string_view name)
{
    // Search and creation share one lock, so two threads asking for a new name get the same
    // module.
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (name.empty())
        return ProgramModuleLocked(registry);
    if (HINSTANCE__* module = FindModuleLocked(registry, name))
        return module;
    registry.modules.push_back(std::make_unique<HINSTANCE__>());
    registry.modules.back()->name = std::u16string(name);
    return registry.modules.back().get();
}

std::u16string_view ModuleName(HMODULE module) { return module ? std::u16string_view(module->name) : u""; }

void AddStringTable(HMODULE module, LANGID language, std::span<const StringResource> texts)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    HINSTANCE__* target = Resolve(registry, module);
    std::map<UINT, bool> touched;
    for (const StringResource& entry : texts) {
        // Id 18 goes to block 18 / 16 + 1 = 2, slot 18 % 16 = 2.
        UINT block = StringBlockId(entry.id);
        // A null text is stored as an empty one and so counts as absent: the filling below may put
        // another language's text there.
        std::u16string text = entry.text ? std::u16string(entry.text) : std::u16string();
        // A counted entry holds at most 65535 characters.
        if (text.size() > 0xFFFF)
            text.resize(0xFFFF);
        target->stringBlocks[{language, block}].texts[entry.id % kStringsPerBlock] = std::move(text);
        touched[block] = true;
    }
    for (const auto& [block, unused] : touched) {
        // Texts of one block come from several parts of the program, each in the language it
        // registers: a language's block lacking a text takes it from the others, so that a
        // lookup, which finds one language's block, finds every text of the block.
        std::vector<LANGID> languages;
        // The map is ordered by language, so when several languages could fill a gap, the lowest
        // LANGID with a text supplies it.
        for (const auto& [place, texts] : target->stringBlocks)
            if (place.second == block)
                languages.push_back(place.first);
        for (LANGID each : languages) {
            StringBlockTexts& texts = target->stringBlocks[{each, block}];
            for (LANGID other : languages)
                if (other != each)
                    for (size_t i = 0; i < kStringsPerBlock; ++i)
                        if (texts.texts[i].empty())
                            texts.texts[i] = target->stringBlocks[{other, block}].texts[i];
        }
        TypeAndName key{KeyOf(RT_STRING), KeyOf(MAKEINTRESOURCEW(block))};
        // The blocks of all these languages are rebuilt, not just the registered one, because the
        // filling may have changed any of them.
        for (LANGID each : languages)
            SetVariantLocked(target, key, each, BuildStringBlock(target->stringBlocks[{each, block}]));
    }
}

void AddResource(HMODULE module, LPCWSTR type, LPCWSTR name, LANGID language, std::vector<uint8_t> bytes)
{
    if (!type || !name)
        return;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    SetVariantLocked(Resolve(registry, module), {KeyOf(type), KeyOf(name)}, language, std::move(bytes));
}

void SetApplicationLanguage(LANGID language)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.applicationLanguage = language;
}

void ClearApplicationLanguage()
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.applicationLanguage.reset();
}

bool GetApplicationLanguage(LANGID* language)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (!registry.applicationLanguage)
        return false;
    if (language)
        *language = *registry.applicationLanguage;
    return true;
}

} // namespace resource

namespace {

// The resource in the language that choose picks from its variants (null for none), or null.
template <typename Choose>
HRSRC FindVariant(HMODULE module, LPCWSTR type, LPCWSTR name, Choose choose)
{
    if (!type || !name)
        return nullptr;
    Registry& registry = TheRegistry();
    // choose runs under this lock, so it must not call anything that takes the mutex again;
    // std::mutex is not recursive.
    std::lock_guard lock(registry.mutex);
    HINSTANCE__* target = Resolve(registry, module);
    auto found = target->resources.find({KeyOf(type), KeyOf(name)});
    if (found == target->resources.end())
        return nullptr;
    return choose(found->second);
}

} // namespace

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, LANGID language)
{
    return FindVariant(module, type, name, [language](const std::vector<Variant>& variants) -> HRSRC {
        for (const Variant& variant : variants)
            if (variant.language == language)
                return variant.data;
        return nullptr;
    });
}

// name comes before type here but after it in FindResourceExW. Both have the same type, so the
// compiler does not notice a swap.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    return FindVariant(module, type, name, [](const std::vector<Variant>& variants) -> HRSRC {
        if (variants.empty())
            return nullptr;
        for (const Variant& variant : variants)
            if (PRIMARYLANGID(variant.language) == LANG_NEUTRAL)
                return variant.data;
        return variants.front().data;
    });
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID LockResource(HGLOBAL loaded)
{
    if (!loaded)
        return nullptr;
    auto* data = static_cast<HRSRC__*>(loaded);
    return data->bytes.empty() ? nullptr : data->bytes.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    return resource ? static_cast<DWORD>(resource->bytes.size()) : 0;
}

namespace resource {

// Entries have no index, so the text is reached by hopping from count to count. With the words 2 a
// b 0 1 c, id 18 skips two entries: position goes 0, 3, 4, where the count 1 yields "c".
std::u16string LoadText(HMODULE module, UINT id)
{
    LPCWSTR block = MAKEINTRESOURCEW(StringBlockId(id));
    LANGID language = 0;
    HRSRC found = GetApplicationLanguage(&language) ? FindResourceExW(module, RT_STRING, block, language) : nullptr;
    if (!found)
        found = FindResourceW(module, block, RT_STRING);
    if (!found)
        return {};
    const std::vector<uint8_t>& bytes = found->bytes;
    const size_t words = bytes.size() / 2;
    auto wordAt = [&bytes](size_t i) { return char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    size_t position = 0;
    for (UINT skip = id % kStringsPerBlock; skip > 0 && position < words; --skip)
        position += 1 + size_t(wordAt(position));
    if (position >= words)
        return {};
    const size_t count = wordAt(position++);
    // AddResource accepts any bytes as a string block, so a count that runs past the end gives an
    // empty text instead of a read beyond the vector.
    if (position + count > words)
        return {};
    std::u16string text(count, u'\0');
    for (size_t i = 0; i < count; ++i)
        text[i] = wordAt(position + i);
    return text;
}

} // namespace resource
