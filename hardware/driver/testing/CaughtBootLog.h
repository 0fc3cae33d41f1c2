#pragma once
// Catches the boot log's lines while it lives: registered as the boot-log class object, as
// the shell registers the real one.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/com/ComObject.h"
#include "platform/comrt/ClassObjects.h"

class CaughtBootLog final : public ComObject<IQuonBootLog> {
public:
    CaughtBootLog() : ComObjectBase(0) {}
    // Sampling threads log too.
    HRESULT LogString(IAutoKelString* text) override
    {
        std::lock_guard guard(m_lock);
        lines.emplace_back(Kel::String(text).View());
        return S_OK;
    }

    // The lines' texts after their time stamps.
    std::vector<std::u16string> Texts() const
    {
        std::lock_guard guard(m_lock);
        std::vector<std::u16string> texts;
        for (const std::u16string& line : lines) {
            const size_t colon = line.find(u": ");
            texts.push_back(colon == std::u16string::npos ? line : line.substr(colon + 2));
        }
        return texts;
    }

    std::vector<std::u16string> lines;

private:
    mutable std::mutex m_lock;
};

// Registers a CaughtBootLog for its own life.
class BootLogCatcher {
public:
    BootLogCatcher() : m_log(new CaughtBootLog)
    {
        m_log->AddRef();
        CoRegisterClassObject(Quon::CLSID_QuonBootLog, m_log, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    ~BootLogCatcher()
    {
        CoRevokeClassObject(m_cookie);
        m_log->Release();
    }
    BootLogCatcher(const BootLogCatcher&) = delete;
    BootLogCatcher& operator=(const BootLogCatcher&) = delete;

    CaughtBootLog& Log() { return *m_log; }
    std::vector<std::u16string> Texts() const { return m_log->Texts(); }
    void Clear() { m_log->lines.clear(); }

private:
    CaughtBootLog* m_log;
    DWORD m_cookie = 0;
};
