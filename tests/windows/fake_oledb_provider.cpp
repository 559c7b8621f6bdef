// A stand-in OLE DB provider for the SQL Server tests: an in-process COM server whose data
// source implements IDBInitialize, IDBProperties and IDBCreateSession, whose sessions make
// commands (ICommandText), and which writes every call with its arguments, one line each, to
// the file that PIRASQL_FAKE_OLEDB_LOG names. Wide strings are written as the hex of their
// bytes. A call made while the process ends is marked " (process ending)".
//
// PIRASQL_FAKE_OLEDB_SCRIPT sets its answers, comma-separated:
//   rows=N                 the rows a command reports (default 1)
//   refuse-initialize=K    the K-th Initialize and every later one fail with DB_SEC_E_AUTH_FAILED
//   partial-properties     SetProperties answers DB_S_ERRORSOCCURRED
#include <oledb.h>
#include <oledberr.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// {85ECAFCC-BDD9-4B03-97A8-FA65CBE3859B}
constexpr CLSID kClass = {0x85ecafcc, 0xbdd9, 0x4b03, {0x97, 0xa8, 0xfa, 0x65, 0xcb, 0xe3, 0x85, 0x9b}};
// guidName records this identifier as DBPROPSET_DBINIT and the next one as DBGUID_DEFAULT, rather
// than as braced hex.
constexpr GUID kInitPropertySet = {0xc8b522bc, 0x5cf3, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
constexpr GUID kDefaultDialect = {0xc8b521fb, 0x5cf3, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};

// Gives the braced registry form: 2 braces, 32 hex digits and 4 dashes make 38 characters, which
// fit the 40-byte buffer with the terminator.
std::string guidText(REFGUID g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// The OLE DB names of the identifiers the tests meet; others by their value.
std::string guidName(REFGUID g) {
    // Each entry holds a reference to its GUID, so the table copies no identifiers; entries are
    // compared in order and the first match gives the name.
    struct Known {
        const GUID& id;
        const char* name;
    };
    const Known known[] = {{IID_IDBInitialize, "IDBInitialize"},
                           {IID_IDBProperties, "IDBProperties"},
                           {IID_IDBCreateSession, "IDBCreateSession"},
                           {IID_IDBCreateCommand, "IDBCreateCommand"},
                           {IID_ICommand, "ICommand"},
                           {IID_ICommandText, "ICommandText"},
                           {IID_IRowset, "IRowset"},
                           {IID_NULL, "IID_NULL"},
                           {kInitPropertySet, "DBPROPSET_DBINIT"},
                           {kDefaultDialect, "DBGUID_DEFAULT"}};
    for (const Known& k : known)
        if (IsEqualGUID(g, k.id)) return k.name;
    // Unlisted identifiers come back as braced hex, which begins with '{'.
    return guidText(g);
}

// Only listed interface names begin with 'I', because the hex fallback begins with '{' and the
// DBPROPSET/DBGUID names with 'D'. IID_NULL's name also begins with 'I', which is why it is
// excluded separately.
bool isOleDbInterface(REFIID riid) { return guidName(riid)[0] == 'I' && !IsEqualGUID(riid, IID_NULL); }

std::string variable(const char* name) {
    char buf[1024];
    // GetEnvironmentVariableA returns 0 when the variable is unset, the length without the
    // terminator when the value fits, or the needed size when it does not. An unset value, an
    // empty value and one of 1024 characters or more all give "".
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// The number after "key=" in the script, or fallback.
long scriptNumber(const char* key, long fallback) {
    // Commas at both ends let every entry be matched as ",key=". For example,
    // "rows=3,partial-properties" becomes ",rows=3,partial-properties,".
    std::string script = "," + variable("PIRASQL_FAKE_OLEDB_SCRIPT") + ",";
    size_t at = script.find(std::string(",") + key + "=");
    // Skips the comma, the key and the '=' (strlen + 2); atol then stops at the next comma. In the
    // example this reads "3", and text that is not a number gives 0.
    return at == std::string::npos ? fallback : std::atol(script.c_str() + at + std::strlen(key) + 2);
}

bool scriptHas(const char* word) {
    // Matches a word only as a whole entry, so "partial-properties=1" does not count.
    std::string script = "," + variable("PIRASQL_FAKE_OLEDB_SCRIPT") + ",";
    return script.find(std::string(",") + word + ",") != std::string::npos;
}

bool processEnding() {
    using ShutdownInProgress = BOOLEAN(WINAPI*)();
    // Looked up at run time: if ntdll has no such export, processEnding answers false.
    FARPROC f = GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress");
    auto inProgress = reinterpret_cast<ShutdownInProgress>(reinterpret_cast<void (*)()>(f));
    return inProgress && inProgress();
}

// Appends one line to the record; kernel32 only, so that it still works while the process ends.
void record(std::string line) {
    // The path is read on every call, so no state is kept; an unset or empty variable turns
    // recording off.
    std::string path = variable("PIRASQL_FAKE_OLEDB_LOG");
    if (path.empty()) return;
    if (processEnding()) line += " (process ending)";
    line += "\r\n";
    // Opening and closing around each line keeps no handle between calls. OPEN_ALWAYS creates the
    // file on the first line, and the share flags let the test read it meanwhile.
    HANDLE f = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // A failed or short write is ignored, so recording never changes what a call returns.
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

// Two lowercase digits per byte in memory order; on Windows the wide string L"A" becomes "4100".
std::string hexBytes(const void* data, size_t size) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(data)[i]);
        out += two;
    }
    return out;
}

// Always ten characters, for example S_OK gives 0x00000000, which fits the 16-byte buffer.
std::string hresultText(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

// The reference count every object shares; the last release is recorded.
class Counted {
public:
    // name_ is kept as a pointer, so it must outlive the object; every caller here passes a
    // literal.
    explicit Counted(const char* name) : name_(name) {}
    virtual ~Counted() = default;

protected:
    ULONG addRef() { return InterlockedIncrement(&refs_); }
    // Interlocked operations keep the count right across threads. Deleting through the virtual
    // destructor destroys the whole derived object after the release line is written.
    ULONG release() {
        ULONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            record(std::string("release ") + name_);
            delete this;
        }
        return n;
    }

private:
    // Starts at 1: the creator's reference, which handOut gives up.
    LONG refs_ = 1;
    const char* name_;
};

// Hands out an interface of a new object as its maker asked for it (no line of its own: the
// maker's call is the one recorded) and drops the maker's own reference.
template <typename T>
HRESULT handOut(T* made, REFIID riid, void** out) {
    // query takes its own reference on success, and Release then drops the creator's. On success
    // the caller holds the only reference; on failure the count reaches zero and the object is
    // deleted, with a "release" line.
    HRESULT hr = made->query(riid, out);
    made->Release();
    return hr;
}

// QueryInterface from outside: recorded for the OLE DB interfaces.
template <typename T>
HRESULT queryRecorded(T* self, const char* name, REFIID riid, void** out) {
    // Checked here because query writes through out without checking it.
    if (!out) return E_POINTER;
    HRESULT hr = self->query(riid, out);
    // Calls for IUnknown or unlisted identifiers leave no line, and any failure is shown as
    // E_NOINTERFACE.
    if (isOleDbInterface(riid))
        record(std::string(name) + " QueryInterface " + guidName(riid) + (SUCCEEDED(hr) ? "" : " -> E_NOINTERFACE"));
    return hr;
}

// An object with one interface I (own) that may derive from another (base), and IUnknown.
template <typename I>
class Single : public I, public Counted {
public:
    // own_ and base_ are references, so they must be globals; the library IIDs passed here are.
    Single(const char* name, const IID& own, const IID& base) : Counted(name), name_(name), own_(own), base_(base) {}
    HRESULT query(REFIID riid, void** out) {
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, own_) && !IsEqualIID(riid, base_))
            return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return queryRecorded(this, name_, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

private:
    const char* name_;
    const IID& own_;
    const IID& base_;
};

class Command final : public Single<ICommandText> {
public:
    // ICommandText derives from ICommand, so one pointer answers both.
    Command() : Single("Command", IID_ICommandText, IID_ICommand) {}
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Execute(IUnknown* outer, REFIID riid, DBPARAMS* params, DBROWCOUNT* rowsAffected,
                                      IUnknown** rowset) override {
        // Read again on each Execute, so the script can change between commands; whatever atol
        // gives, negative or zero, is reported as is.
        long rows = scriptNumber("rows", 1);
        record("ICommand::Execute outer=" + std::string(outer ? "set" : "null") + " riid=" + guidName(riid) +
               " params=" + (params ? "set" : "null") + " rowset=" + (rowset ? "set" : "null") + " -> rows " +
               std::to_string(rows));
        // No rowset is ever made: a caller that asks for one gets S_OK and a null pointer.
        if (rowset) *rowset = nullptr;
        if (rowsAffected) *rowsAffected = rows;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDBSession(REFIID, IUnknown** session) override {
        if (session) *session = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetCommandText(GUID*, LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetCommandText(REFGUID dialect, LPCOLESTR text) override {
        // Writes the bytes without the terminator: wcslen counts characters, and sizeof(wchar_t)
        // turns that into bytes.
        record("ICommandText::SetCommandText " + guidName(dialect) + " " +
               (text ? hexBytes(text, std::wcslen(text) * sizeof(wchar_t)) : std::string("null")));
        return S_OK;
    }
};

class Session final : public Single<IDBCreateCommand> {
public:
    // own and base are the same IID, so only IDBCreateCommand and IUnknown are answered.
    Session() : Single("Session", IID_IDBCreateCommand, IID_IDBCreateCommand) {}
    HRESULT STDMETHODCALLTYPE CreateCommand(IUnknown* outer, REFIID riid, IUnknown** out) override {
        // Recorded before the arguments are checked, so even a rejected call leaves its line.
        record("IDBCreateCommand::CreateCommand outer=" + std::string(outer ? "set" : "null") + " " + guidName(riid));
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (outer) return DB_E_NOAGGREGATION;
        return handOut(new Command(), riid, reinterpret_cast<void**>(out));
    }
};

// Three interfaces share the one Counted reference count; each of them returns the same object.
class DataSource final : public IDBInitialize, public IDBProperties, public IDBCreateSession, public Counted {
public:
    DataSource() : Counted("DataSource") {}
    HRESULT query(REFIID riid, void** out) {
        *out = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDBInitialize))
            *out = static_cast<IDBInitialize*>(this);
        else if (IsEqualIID(riid, IID_IDBProperties))
            *out = static_cast<IDBProperties*>(this);
        else if (IsEqualIID(riid, IID_IDBCreateSession) && initialized_)  // only once initialised
            *out = static_cast<IDBCreateSession*>(this);
        if (!*out) return E_NOINTERFACE;
        // The cast picks one of the three IUnknown bases; all of them reach the same count.
        static_cast<IDBInitialize*>(this)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return queryRecorded(this, "DataSource", riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

    HRESULT STDMETHODCALLTYPE Initialize() override {
        // Counts every call, including failed ones, and Uninitialize does not reset it.
        ++initializations_;
        long refuseFrom = scriptNumber("refuse-initialize", 0);
        HRESULT hr = S_OK;
        // Re-initialising is checked first. With refuse-initialize=2, the first call succeeds;
        // after Uninitialize, the second and every later one give DB_SEC_E_AUTH_FAILED.
        if (initialized_)
            hr = DB_E_ALREADYINITIALIZED;
        else if (refuseFrom > 0 && initializations_ >= refuseFrom)
            hr = DB_SEC_E_AUTH_FAILED;
        record("IDBInitialize::Initialize -> " + hresultText(hr));
        if (hr == S_OK) initialized_ = true;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Uninitialize() override {
        record("IDBInitialize::Uninitialize");
        initialized_ = false;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetProperties(ULONG, const DBPROPIDSET[], ULONG* count, DBPROPSET** sets) override {
        record("IDBProperties::GetProperties");
        if (count) *count = 0;
        if (sets) *sets = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyInfo(ULONG, const DBPROPIDSET[], ULONG* count, DBPROPINFOSET** sets,
                                              OLECHAR** buffer) override {
        record("IDBProperties::GetPropertyInfo");
        if (count) *count = 0;
        if (sets) *sets = nullptr;
        if (buffer) *buffer = nullptr;
        return E_NOTIMPL;
    }
    // One line for the call, one per property: its id, options, column id, type and value.
    HRESULT STDMETHODCALLTYPE SetProperties(ULONG setCount, DBPROPSET sets[]) override {
        // Chosen before logging so the call line shows the result. After initialisation every call
        // is answered DB_E_ERRORSOCCURRED, yet its properties are still recorded.
        HRESULT hr = initialized_ ? DB_E_ERRORSOCCURRED : scriptHas("partial-properties") ? DB_S_ERRORSOCCURRED : S_OK;
        record("IDBProperties::SetProperties sets=" + std::to_string(setCount) + " -> " + hresultText(hr));
        // A null array with a nonzero count leaves only the call line.
        for (ULONG s = 0; sets && s < setCount; ++s) {
            record("  set " + guidName(sets[s].guidPropertySet) + " count=" + std::to_string(sets[s].cProperties));
            for (ULONG i = 0; i < sets[s].cProperties; ++i) {
                const DBPROP& p = sets[s].rgProperties[i];
                std::string value;
                // Only BSTR values are written out, as SysStringByteLen bytes without the
                // terminator; other types show just their vt.
                if (V_VT(&p.vValue) == VT_BSTR)
                    value = V_BSTR(&p.vValue) ? hexBytes(V_BSTR(&p.vValue), SysStringByteLen(V_BSTR(&p.vValue)))
                                              : std::string("null");
                // DB_NULLID is the GUID_NAME kind with a null GUID and a null name; any other
                // column id is written as "other".
                bool nullColumn = p.colid.eKind == DBKIND_GUID_NAME && IsEqualGUID(p.colid.uGuid.guid, GUID_NULL) &&
                                  p.colid.uName.pwszName == nullptr;
                record("  prop " + std::to_string(p.dwPropertyID) + " options=" + std::to_string(p.dwOptions) +
                       " colid=" + (nullColumn ? "DB_NULLID" : "other") + " vt=" + std::to_string(V_VT(&p.vValue)) +
                       " " + value);
            }
        }
        return hr;
    }

    HRESULT STDMETHODCALLTYPE CreateSession(IUnknown* outer, REFIID riid, IUnknown** out) override {
        record("IDBCreateSession::CreateSession outer=" + std::string(outer ? "set" : "null") + " " + guidName(riid));
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // Order of checks: null out, then initialisation, then aggregation; each failure has
        // already been recorded.
        if (!initialized_) return E_UNEXPECTED;
        if (outer) return DB_E_NOAGGREGATION;
        return handOut(new Session(), riid, reinterpret_cast<void**>(out));
    }

private:
    bool initialized_ = false;
    long initializations_ = 0;
};

// Lives as one static object, so its counts are fixed values and nothing is ever deleted.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        record("IClassFactory::CreateInstance outer=" + std::string(outer ? "set" : "null") + " " + guidName(riid));
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return handOut(new DataSource(), riid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The single factory, for the whole process; DllGetClassObject hands out its address.
Factory factory;

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only kClass is served; any other CLSID is refused without a line.
    if (!IsEqualCLSID(clsid, kClass)) return CLASS_E_CLASSNOTAVAILABLE;
    // QueryInterface takes no reference, which matches the factory's fixed counts.
    return factory.QueryInterface(riid, out);
}

// Stays loaded: objects may outlive what COM counts.
extern "C" HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }
