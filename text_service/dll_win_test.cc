// TavioIME.dll as a COM server: its exports, import table and icon, the
// class factory, self-registration read back from the registry, and
// activation by the platform's own TSF.

#include <gtest/gtest.h>
#include <msctf.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "testing/client/child_process_win.h"
#include "text_service/tsf_guids_win.h"

namespace TavioIME {
namespace {

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using PlainFn = HRESULT(WINAPI*)();

// Text forms of the class and profile ids, used to build the registry paths below. They must match
// the ids that registration writes, or each lookup reports a missing key.
constexpr wchar_t kClsid[] = L"{5D0C2E71-9A43-4B6E-8F12-3C7A9D4E1B60}";
constexpr wchar_t kProfile[] = L"{A27E4C19-3B8D-4F05-9C61-7E2D5B8A0F34}";

// The macro has to expand to a wide string holding the DLL's full path, because the registered
// values are compared with it character by character.
std::wstring DllPath() { return TAVIO_IME_DLL; }

// Keeps the DLL loaded for the length of one test and calls its exports by name, as COM would.
// Interface pointers obtained from it must be released before it goes out of scope, since their
// code goes away with the module.
class LoadedDll {
 public:
  // A failed load leaves module_ null, so tests assert on module() before they use any export.
  LoadedDll() : module_(LoadLibraryW(DllPath().c_str())) {}
  ~LoadedDll() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }
  template <typename F>
  F Get(const char* name) const {
    // The step through void* converts the generic FARPROC to the wanted signature without a
    // function-type cast warning. A name that is not exported yields null.
    return reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  HRESULT CanUnloadNow() const { return Get<PlainFn>("DllCanUnloadNow")(); }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
    return Get<GetClassObjectFn>("DllGetClassObject")(clsid, iid, out);
  }

 private:
  HMODULE module_;
};

// Reads the import table straight from the loaded image. The headers give offsets relative to the
// image base, which can be added to the module handle because the loader has placed each section
// at its virtual address. A module mapped as a plain data file would not have that layout.
std::vector<std::string> ImportedDlls(HMODULE module) {
  std::vector<std::string> names;
  auto* base = reinterpret_cast<const BYTE*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return names;
  // The descriptor array carries no length; an entry whose Name is 0 ends it.
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
           base + directory.VirtualAddress);
       entry->Name != 0; ++entry) {
    std::string name = reinterpret_cast<const char*>(base + entry->Name);
    // Linkers differ in the case of DLL names, so "KERNEL32.dll" has to become "kernel32.dll"
    // before it can match the list.
    for (char& c : name) c = static_cast<char>(std::tolower(c));
    names.push_back(name);
  }
  return names;
}

TEST(TavioImeDll, ExportsTheFourEntryPointsAndImportsOnlySystemDlls) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr);
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow",
                           "DllRegisterServer", "DllUnregisterServer"}) {
    EXPECT_NE(dll.Get<FARPROC>(name), nullptr) << name;
  }
  const std::vector<std::string> imports = ImportedDlls(dll.module());
  // An empty list would let the loop below pass without checking anything.
  EXPECT_FALSE(imports.empty());
  const std::vector<std::string> system = {
      "kernel32.dll", "user32.dll",  "advapi32.dll", "ole32.dll",
      "oleaut32.dll", "msvcrt.dll",  "gdi32.dll",    "shell32.dll",
      "imm32.dll",    "shlwapi.dll", "uxtheme.dll",  "dwmapi.dll",
      "d2d1.dll",     "dwrite.dll",  "comctl32.dll", "shcore.dll",
      "ntdll.dll",    "bcrypt.dll",  "ws2_32.dll"};
  for (const std::string& name : imports) {
    // Searching backwards from position 0 can match at the very start and nowhere else, so this is
    // a prefix test. API set names vary too much to be listed one by one.
    const bool known =
        name.rfind("api-ms-win-", 0) == 0 ||
        std::find(system.begin(), system.end(), name) != system.end();
    EXPECT_TRUE(known) << "imports " << name;
  }
}

TEST(TavioImeDll, HasAnIconAsItsFirstIconResource) {
  // Mapping the DLL as a data file gives access to its resources without running DllMain or
  // loading its imports.
  HMODULE module =
      LoadLibraryExW(DllPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
  HICON icon = static_cast<HICON>(LoadImageW(
      module, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  EXPECT_NE(icon, nullptr);
  // The icon was loaded without LR_SHARED, so this test owns it and has to destroy it.
  if (icon != nullptr) DestroyIcon(icon);
  FreeLibrary(module);
}

TEST(TavioClassFactory, AnswersOnlyOurClassAndFollowsTheObjectCount) {
  LoadedDll dll;
  ASSERT_NE(dll.module(), nullptr);
  // The count must start at zero, or the later S_OK results would prove nothing about released
  // objects.
  EXPECT_EQ(dll.CanUnloadNow(), S_OK);

  // A non-null start value shows that the call itself clears the pointer on failure.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(dll.GetClassObject(CLSID_TF_ThreadMgr, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(dll.GetClassObject(kTextServiceClsid, IID_IClassFactory, nullptr),
            E_POINTER);
  EXPECT_EQ(dll.CanUnloadNow(), S_OK);
  EXPECT_EQ(dll.GetClassObject(kTextServiceClsid, IID_ITfThreadMgr, &out),
            E_NOINTERFACE);
  // The refused request still built a factory for a moment; S_OK shows that it was destroyed and
  // its count returned.
  EXPECT_EQ(dll.CanUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(dll.GetClassObject(kTextServiceClsid, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
            S_OK);
  // From here the factory alone holds the module.
  EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);

  void* object = reinterpret_cast<void*>(1);
  // Any outer unknown is refused before it is used.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory),
                                    IID_ITfTextInputProcessor, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(
      factory->CreateInstance(nullptr, IID_ITfTextInputProcessor, nullptr),
      E_POINTER);
  // A service is created before the interface is refused, so a leaked one would show in the last
  // count checks of this test.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITfThreadMgr, &object),
            E_NOINTERFACE);

  ITfTextInputProcessor* processor = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITfTextInputProcessor,
                                    reinterpret_cast<void**>(&processor)),
            S_OK);
  ITfKeyEventSink* keys = nullptr;
  ITfCompositionSink* composition = nullptr;
  IUnknown* identity = nullptr;
  EXPECT_EQ(processor->QueryInterface(IID_ITfKeyEventSink,
                                      reinterpret_cast<void**>(&keys)),
            S_OK);
  EXPECT_EQ(processor->QueryInterface(IID_ITfCompositionSink,
                                      reinterpret_cast<void**>(&composition)),
            S_OK);
  // COM identity requires IUnknown to give the same pointer whichever interface it is asked
  // through, so the key sink must lead back to the processor's own IUnknown.
  EXPECT_EQ(
      keys->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)),
      S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(processor));
  EXPECT_EQ(processor->QueryInterface(IID_ITfThreadMgr, &object),
            E_NOINTERFACE);
  EXPECT_EQ(processor->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Activate without a thread manager changes nothing.
  EXPECT_EQ(processor->Activate(nullptr, 1), S_OK);
  EXPECT_EQ(processor->Deactivate(), S_OK);
  // These three extra references have to go before the processor's last Release can return 0.
  identity->Release();
  composition->Release();
  keys->Release();

  factory->Release();
  EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);  // the text service lives
  // A return of 0 means that every reference taken above was given back, including any taken by
  // Activate and Deactivate.
  EXPECT_EQ(processor->Release(), 0u);
  EXPECT_EQ(dll.CanUnloadNow(), S_OK);

  ASSERT_EQ(dll.GetClassObject(kTextServiceClsid, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(dll.CanUnloadNow(), S_FALSE);  // the lock keeps the module
  // The lock belongs to the module and not to the factory that set it, so a newly made factory can
  // remove it.
  ASSERT_EQ(dll.GetClassObject(kTextServiceClsid, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(dll.CanUnloadNow(), S_OK);
}

// ---- Registration ----

std::wstring ReadString(const std::wstring& key, const wchar_t* name) {
  // The size passed to RegGetValueW is in bytes, while the buffer has room for 1024 wide
  // characters including the terminator, which the function guarantees. A null name reads the
  // key's default value. A longer value or another type is reported as "<missing>", which matches
  // no expected text.
  wchar_t buffer[1024];
  DWORD size = sizeof(buffer);
  DWORD type = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY, &type,
                   buffer, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return L"<missing>";
  }
  return buffer;
}

DWORD ReadDword(const std::wstring& key, const wchar_t* name) {
  // All bits set stands for a missing value or a wrong type. The values expected from this helper
  // are 0 and 1, so they cannot be confused with it.
  DWORD value = 0xFFFFFFFF;
  DWORD size = sizeof(value);
  DWORD type = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY, &type,
                   &value, &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return 0xFFFFFFFF;
  }
  return value;
}

bool KeyExists(const std::wstring& key) {
  HKEY handle = nullptr;
  // Any failure to open the key counts as absent, not just a key that does not exist.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(handle);
  return true;
}

// Runs regsvr32 in a child process and waits for its exit code. No value means that the process
// did not start or did not finish within two minutes, so a comparison with 0 fails in those cases
// as well.
std::optional<DWORD> RunRegsvr32(const std::vector<std::wstring>& arguments) {
  std::wstring command = L"regsvr32.exe";
  // Each argument is quoted so that a DLL path with spaces stays one argument.
  for (const std::wstring& argument : arguments)
    command += L" " + Quote(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  std::optional<DWORD> code;
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process.hProcess, &exitCode)) code = exitCode;
  }
  CloseHandle(process.hProcess);
  return code;
}

const std::wstring kClassKey =
    std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + kClsid;
const std::wstring kTipKey =
    std::wstring(L"SOFTWARE\\Microsoft\\CTF\\TIP\\") + kClsid;
// Built from kTipKey, so it has to stay below it: globals in one file are initialised in the order
// they are written.
const std::wstring kProfileKey =
    kTipKey + L"\\LanguageProfile\\0x00000411\\" + kProfile;

void ExpectEveryRegisteredValue() {
  const std::wstring path = DllPath();
  EXPECT_EQ(ReadString(kClassKey, nullptr), L"TavioIME Pro Text Service");
  EXPECT_EQ(ReadString(kClassKey + L"\\InprocServer32", nullptr), path);
  EXPECT_EQ(ReadString(kClassKey + L"\\InprocServer32", L"ThreadingModel"),
            L"Apartment");
  struct Described {
    std::wstring key;
    const wchar_t* text;
  };
  // The text service key and its language profile key carry the same set of values and differ in
  // the text alone.
  for (const Described& d :
       {Described{kTipKey, L"TavioIME Pro Text Service"},
        Described{kProfileKey, L"TavioIME Pro Japanese Input"}}) {
    EXPECT_EQ(ReadString(d.key, nullptr), d.text);
    EXPECT_EQ(ReadString(d.key, L"Description"), d.text);
    EXPECT_EQ(ReadString(d.key, L"Display Description"), d.text);
    EXPECT_EQ(ReadString(d.key, L"IconFile"), path);
    EXPECT_EQ(ReadDword(d.key, L"IconIndex"), 0u);
    EXPECT_EQ(ReadDword(d.key, L"Enable"), 1u);
  }
  // Each category is registered as a key that holds the class id as a subkey, so its existence is
  // all there is to check.
  for (const wchar_t* category : {L"{34745C63-B2F0-4784-8B67-5E12C8701A31}",
                                  L"{49D2F9CE-1F5E-11D7-A6D3-00065B84435C}",
                                  L"{49D2F9CF-1F5E-11D7-A6D3-00065B84435C}"}) {
    EXPECT_TRUE(
        KeyExists(kTipKey + L"\\Category\\" + category + L"\\" + kClsid))
        << Narrow(category);
  }
}

// Activation by the platform's TSF: it loads the DLL through the
// registration, creates the object with our factory and calls Activate;
// its key routing is not available, so the key sink stays unadvised.
void ActivateThroughPlatformTsf() {
  // The DLL registers itself as apartment-threaded, so the thread joins a single-threaded
  // apartment and the object is created directly on it. A failed ASSERT leaves just this helper,
  // and the calling test still goes on to unregister.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    ITfThreadMgr* threadMgr = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr,
                               CLSCTX_INPROC_SERVER, IID_ITfThreadMgr,
                               reinterpret_cast<void**>(&threadMgr)),
              S_OK);
    TfClientId clientId = 0;
    // The thread manager must be active on this thread before a profile is activated, because the
    // text service is activated for that thread.
    ASSERT_EQ(threadMgr->Activate(&clientId), S_OK);
    ITfInputProcessorProfiles* profiles = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr,
                         CLSCTX_INPROC_SERVER, IID_ITfInputProcessorProfiles,
                         reinterpret_cast<void**>(&profiles)),
        S_OK);
    EXPECT_EQ(profiles->ActivateLanguageProfile(kTextServiceClsid, kLanguageId,
                                                kLanguageProfileGuid),
              S_OK);
    // GetModuleHandleW finds the DLL without loading it or adding a reference, so a non-null
    // result shows that TSF brought it in.
    HMODULE loaded = GetModuleHandleW(L"TavioIME.dll");
    ASSERT_NE(loaded, nullptr) << "TSF did not load the text service";
    // Activate ran: its message-only window exists on this thread.
    EXPECT_NE(FindWindowExW(HWND_MESSAGE, nullptr,
                            L"TavioIME_TSF_MessageWindow", nullptr),
              nullptr);
    // The pointer is valid just while COM keeps the DLL loaded, so its last call has to come
    // before CoUninitialize.
    auto canUnload = reinterpret_cast<PlainFn>(
        reinterpret_cast<void*>(GetProcAddress(loaded, "DllCanUnloadNow")));
    EXPECT_EQ(canUnload(), S_FALSE);

    EXPECT_EQ(threadMgr->Deactivate(), S_OK);
    // The window's absence shows that deactivation reached the text service and cleaned up after
    // it.
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr,
                            L"TavioIME_TSF_MessageWindow", nullptr),
              nullptr);
    profiles->Release();
    threadMgr->Release();
    // The platform released our object: nothing of the module is alive.
    EXPECT_EQ(canUnload(), S_OK);
  }
  CoUninitialize();
}

TEST(Registration, WritesEveryValueActivatesUnderTsfAndRemovesBothTrees) {
  // The object talks to no real service here.
  SetEnvironmentVariableW(L"TAVIOIME_TEST_PIPE_NAME",
                          L"\\\\.\\pipe\\TavioIME.DllTest.none");
  // Registration writes under HKEY_LOCAL_MACHINE, so the test needs the rights to change
  // machine-wide keys.
  ASSERT_EQ(RunRegsvr32({L"/s", DllPath()}), DWORD{0});
  ExpectEveryRegisteredValue();
  // A second registration replaces the first.
  ASSERT_EQ(RunRegsvr32({L"/s", DllPath()}), DWORD{0});
  ExpectEveryRegisteredValue();

  // Runs between registration and removal, because TSF finds the DLL through the keys written
  // above.
  ActivateThroughPlatformTsf();

  EXPECT_EQ(RunRegsvr32({L"/s", L"/u", DllPath()}), DWORD{0});
  // The profile and category keys lie below this key, so its absence covers them too.
  EXPECT_FALSE(KeyExists(kTipKey));
  EXPECT_FALSE(KeyExists(kClassKey));
  // Nothing registered: unregistering still succeeds.
  EXPECT_EQ(RunRegsvr32({L"/s", L"/u", DllPath()}), DWORD{0});
}

}  // namespace
}  // namespace TavioIME
