#pragma once
// What the shell's tests share: a fake application with chosen names and versions, and
// the boot log caught line by line.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/string/KelString.h"
#include "framework/appinterfaces/testing/FakeApplication.h"
#include "platform/com/Bstr.h"
#include "platform/com/CodePage.h"
#include "platform/com/ComObject.h"
#include "platform/comrt/ClassObjects.h"

namespace shell_test {

// The application as a module sees it: product "Kymar" by "Kelvane", file version 5.3,
// internal version 13.20.
class FakeApplication final : public app_test::FakeQuonApplication {
public:
    Kel::String folder;
    // The high word is the major number and the low word the minor: 0x0005 and 0x0003 give 5.3.
    ULONG fileVersionMS = 0x00050003;
    ULONG fileVersionLS = 0x00000400;
    // Packed the same way: 0x000D is 13 and 0x0014 is 20.
    ULONG internalVersion = 0x000D0014;
    ULONG build = 1024;
    IObjectFactory* factory = nullptr;

    HRESULT GetProductName(BSTR* name) override { return Text(u"Kymar", name); }
    HRESULT GetFileVersion(ULONG* mostSignificant, ULONG* leastSignificant) override
    {
        *mostSignificant = fileVersionMS;
        *leastSignificant = fileVersionLS;
        return S_OK;
    }
    HRESULT GetInternalVersion(ULONG* majorMinor, ULONG* buildValue) override
    {
        *majorMinor = internalVersion;
        *buildValue = build;
        return S_OK;
    }
    HRESULT GetCompanyName(BSTR* name) override { return Text(u"Kelvane", name); }
    HRESULT GetRegistryRoot(BSTR* root) override { return Text(u"SOFTWARE\\Kelvane\\Kymar", root); }
    HRESULT GetAppFolder(BSTR* appFolder) override { return Text(folder.c_str(), appFolder); }
    HRESULT GetObjectFactory(IObjectFactory** out) override
    {
        *out = factory;
        return S_OK;
    }

private:
    // Allocates a new BSTR on each call; the caller owns it and has to free it.
    static HRESULT Text(const char16_t* text, BSTR* out)
    {
        *out = SysAllocString(text);
        return S_OK;
    }
};

// Registered as the boot-log object while it lives; keeps each line without its time.
class BootLogCapture {
public:
    BootLogCapture()
    {
        m_log = new Log;
        // Multiple use lets the one registered object serve any number of lookups.
        EXPECT_EQ(CoRegisterClassObject(Quon::CLSID_QuonBootLog, m_log, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                        &m_cookie),
                  S_OK);
    }
    ~BootLogCapture()
    {
        // Revoked before the release, so that no lookup can find the log while it is going away.
        CoRevokeClassObject(m_cookie);
        m_log->Release();
    }
    // A copy would revoke the same cookie and release the same log a second time.
    BootLogCapture(const BootLogCapture&) = delete;
    BootLogCapture& operator=(const BootLogCapture&) = delete;

    std::vector<std::u16string> Lines() const
    {
        // Returns a copy made under the lock, so callers can walk the lines while others are still
        // being logged.
        std::lock_guard lock(m_log->mutex);
        return m_log->lines;
    }
    bool Has(const std::u16string& line) const
    {
        for (const std::u16string& logged : Lines())
            if (logged == line)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard lock(m_log->mutex);
        m_log->lines.clear();
    }

private:
    struct Log final : ComObject<IQuonBootLog> {
        std::mutex mutex;
        std::vector<std::u16string> lines;
        HRESULT LogString(IAutoKelString* text) override
        {
            Kel::String line(text);
            // The view points into `line`, which has to stay alive until the text is stored. Only
            // the first ": " is cut at, so "   1.23: a: b" is kept as "a: b".
            std::u16string_view view = line.View();
            // "   1.23: text": the time goes.
            if (size_t colon = view.find(u": "); colon != std::u16string_view::npos)
                view.remove_prefix(colon + 2);
            std::lock_guard lock(mutex);
            lines.emplace_back(view);
            return S_OK;
        }
    };

    Log* m_log;
    DWORD m_cookie = 0;
};

// For messages of failing expectations.
inline std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }

} // namespace shell_test
