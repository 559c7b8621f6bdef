// The SQL Server back-end's data source through OLE DB: the provider created in process by its
// class identifier, its four initialisation properties as wide strings, and commands run on a
// session of the data source.
#include <oledb.h>
#include <oledberr.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <new>

#include "backend/SqlServerProvider.h"
#include "platform/platform.h"

namespace platform {
namespace {

// {85ECAFCC-BDD9-4B03-97A8-FA65CBE3859B}
constexpr CLSID kProviderClass = {0x85ecafcc, 0xbdd9, 0x4b03, {0x97, 0xa8, 0xfa, 0x65, 0xcb, 0xe3, 0x85, 0x9b}};
// DBPROPSET_DBINIT and DBGUID_DEFAULT, which the headers define only for one unit of a program.
constexpr GUID kInitPropertySet = {0xc8b522bc, 0x5cf3, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
constexpr GUID kDefaultDialect = {0xc8b521fb, 0x5cf3, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};

// "step 0x80040E4D": the call that failed and what it returned.
std::string failedStep(const char* step, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string(step) + " " + code;
}

// Empty when the text cannot be converted; the caller's texts are in the Windows code page.
std::wstring wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// While the process ends, the provider's module may already have been told to detach and its
// threads are gone: no call goes into it then, the ending process takes everything back.
bool processEnding() {
    using ShutdownInProgress = BOOLEAN(WINAPI*)();
    static const ShutdownInProgress inProgress = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        FARPROC f = ntdll ? GetProcAddress(ntdll, "RtlDllShutdownInProgress") : nullptr;
        return reinterpret_cast<ShutdownInProgress>(reinterpret_cast<void (*)()>(f));
    }();
    return inProgress && inProgress();
}

// One interface pointer, released when it goes.
template <typename T>
class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    void** out() { return reinterpret_cast<void**>(&p_); }
    IUnknown** outUnknown() { return reinterpret_cast<IUnknown**>(&p_); }

private:
    T* p_ = nullptr;
};

// The four DBPROPSET_DBINIT properties, each a required wide string.
HRESULT setInitProperties(IDBProperties* properties, const std::string& dataSource, const std::string& catalog,
                          const std::string& user, const std::string& password) {
    const struct {
        DBPROPID id;
        const std::string& value;
    } values[] = {{DBPROP_INIT_DATASOURCE, dataSource},
                  {DBPROP_INIT_CATALOG, catalog},
                  {DBPROP_AUTH_USERID, user},
                  {DBPROP_AUTH_PASSWORD, password}};
    constexpr ULONG kCount = sizeof values / sizeof values[0];
    DBPROP props[kCount] = {};  // colid all zero: DB_NULLID
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < kCount; ++i) {
        props[i].dwPropertyID = values[i].id;
        props[i].dwOptions = DBPROPOPTIONS_REQUIRED;
        VariantInit(&props[i].vValue);
        std::wstring w = wide(values[i].value);
        BSTR text = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
        if (!text) {
            hr = E_OUTOFMEMORY;
            break;
        }
        V_VT(&props[i].vValue) = VT_BSTR;
        V_BSTR(&props[i].vValue) = text;
    }
    if (hr == S_OK) {
        DBPROPSET set = {props, kCount, kInitPropertySet};
        hr = properties->SetProperties(1, &set);
    }
    for (DBPROP& p : props) VariantClear(&p.vValue);
    return hr;
}

class OleDbProvider final : public SqlServerProvider {
public:
    OleDbProvider(IDBInitialize* source, bool ownsCom) : source_(source), ownsCom_(ownsCom) {}
    OleDbProvider(const OleDbProvider&) = delete;
    OleDbProvider& operator=(const OleDbProvider&) = delete;

    ~OleDbProvider() override {
        if (processEnding()) return;
        if (sessions_) sessions_->Release();
        source_->Release();
        if (ownsCom_) CoUninitialize();
    }

    bool initialize(const std::string& dataSource, const std::string& catalog, const std::string& user,
                    const std::string& password, std::string& failure) override {
        {
            Held<IDBProperties> properties;
            HRESULT hr = source_->QueryInterface(IID_IDBProperties, properties.out());
            if (FAILED(hr)) return fail(failure, "QueryInterface(IDBProperties)", hr);
            // A property the provider did not take (DB_S_ERRORSOCCURRED) would connect
            // elsewhere or as someone else: only all four count.
            hr = setInitProperties(properties.get(), dataSource, catalog, user, password);
            if (hr != S_OK) return fail(failure, "IDBProperties::SetProperties", hr);
        }
        HRESULT hr = source_->Initialize();
        if (FAILED(hr)) return fail(failure, "IDBInitialize::Initialize", hr);
        IDBCreateSession* sessions = nullptr;
        hr = source_->QueryInterface(IID_IDBCreateSession, reinterpret_cast<void**>(&sessions));
        if (FAILED(hr) || !sessions) {
            source_->Uninitialize();
            return fail(failure, "QueryInterface(IDBCreateSession)", FAILED(hr) ? hr : E_NOINTERFACE);
        }
        if (sessions_) sessions_->Release();
        sessions_ = sessions;
        return true;
    }

    void uninitialize() override {
        if (!processEnding()) source_->Uninitialize();
    }

    bool execute(const std::string& command, long& rows) override {
        if (!sessions_) return false;
        Held<IDBCreateCommand> session;
        if (FAILED(sessions_->CreateSession(nullptr, IID_IDBCreateCommand, session.outUnknown())) || !session.get())
            return false;
        Held<ICommandText> text;
        if (FAILED(session->CreateCommand(nullptr, IID_ICommandText, text.outUnknown())) || !text.get()) return false;
        std::wstring w = wide(command);
        if (FAILED(text->SetCommandText(kDefaultDialect, w.c_str()))) return false;
        DBROWCOUNT affected = 0;
        if (FAILED(text->Execute(nullptr, IID_NULL, nullptr, &affected, nullptr))) return false;
        rows = static_cast<long>(affected);
        return true;
    }

private:
    static bool fail(std::string& failure, const char* step, HRESULT hr) {
        failure = failedStep(step, hr);
        return false;
    }

    IDBInitialize* source_;
    IDBCreateSession* sessions_ = nullptr;
    bool ownsCom_;
};

}  // namespace

std::unique_ptr<SqlServerProvider> createOleDbProvider(std::string& failure) {
    // S_FALSE: COM was already initialised on this thread; RPC_E_CHANGED_MODE: the thread is in
    // the multithreaded apartment. COM can be used either way; only a call that succeeded is
    // balanced.
    const bool ownsCom = SUCCEEDED(CoInitialize(nullptr));
    IDBInitialize* source = nullptr;
    HRESULT hr = CoCreateInstance(kProviderClass, nullptr, CLSCTX_INPROC_SERVER, IID_IDBInitialize,
                                  reinterpret_cast<void**>(&source));
    if (SUCCEEDED(hr) && source) {
        auto* provider = new (std::nothrow) OleDbProvider(source, ownsCom);
        if (provider) return std::unique_ptr<SqlServerProvider>(provider);
        hr = E_OUTOFMEMORY;
        source->Release();
    } else if (SUCCEEDED(hr)) {
        hr = E_NOINTERFACE;
    }
    failure = failedStep("CoCreateInstance", hr);
    if (ownsCom) CoUninitialize();
    return nullptr;
}

}  // namespace platform
