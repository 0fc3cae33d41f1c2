/*
 * Stores dialog templates under the text that TResId::Key() makes and looks them up in widening
 * steps: the map of one language if a language is given, then the module's own map, then a map
 * shared by the whole process. Only the shared map has a mutex.
 */
#include "platform/ui/Module.h"

#include <mutex>

#include "platform/crt/WideChar.h"

std::u16string TResId::Key() const
{
    if (IsNumber()) {
        std::string digits = "#" + std::to_string(id_);
        return std::u16string(digits.begin(), digits.end());
    }
    // Upper-casing lets "About" and "ABOUT" reach one entry. An empty name counts as a number, so
    // a default TResId gives "#0".
    std::u16string key = name_;
    for (char16_t& c : key)
        c = crt::towupper(c);
    return key;
}

namespace {

struct SharedDialogs {
    std::mutex mutex;
    std::map<std::u16string, DialogTemplate> dialogs;
};

SharedDialogs& Shared()
{
    // Made on first use, so registration works whatever the order of static initialisers, and
    // never deleted, so it outlives static destructors.
    static SharedDialogs* shared = new SharedDialogs;  // filled by static initialisers
    return *shared;
}

}  // namespace

TModule::TModule(std::u16string name) : name_(name), resourceModule_(std::move(name)) {}

TModule::TModule(std::u16string name, std::u16string resourceModule)
    : name_(std::move(name)), resourceModule_(std::move(resourceModule))
{
}

TModule::~TModule() = default;

HINSTANCE TModule::GetHandle() const { return resource::ModuleNamed(resourceModule_); }

void TModule::AddDialog(const TResId& id, DialogTemplate dialog) { dialogs_[id.Key()] = std::move(dialog); }

const DialogTemplate* TModule::FindDialog(const TResId& id) const
{
    std::u16string key = id.Key();
    if (auto found = dialogs_.find(key); found != dialogs_.end())
        return &found->second;
    // The pointer stays valid after the lock is released, as map entries do not move when others
    // are added.
    auto& shared = Shared();
    std::lock_guard lock(shared.mutex);
    auto found = shared.dialogs.find(key);
    return found == shared.dialogs.end() ? nullptr : &found->second;
}

void TModule::AddDialog(const TResId& id, LANGID language, DialogTemplate dialog)
{
    m_languageDialogs[{language, id.Key()}] = std::move(dialog);
}

const DialogTemplate* TModule::FindDialog(const TResId& id, LANGID language) const
{
    if (auto found = m_languageDialogs.find({language, id.Key()}); found != m_languageDialogs.end())
        return &found->second;
    return FindDialog(id);
}

void TModule::AddSharedDialog(const TResId& id, DialogTemplate dialog)
{
    auto& shared = Shared();
    std::lock_guard lock(shared.mutex);
    shared.dialogs[id.Key()] = std::move(dialog);
}
