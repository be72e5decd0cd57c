/*
 * Writes and removes the machine-wide entries that make the text service a COM server and a TSF
 * keyboard. RegisterTextService writes the class keys first, then registers through the TSF
 * interfaces, and last adds its own values and category keys under the TIP key. Each step returns
 * an HRESULT and the first failure ends the run, leaving what was written before it.
 * UnregisterTextService tells TSF first and deletes the two registry trees after it. The paths in
 * both directions come from ClassKey and TipKey, so they match.
 */
#include "text_service/registration_win.h"

#include <msctf.h>
#include <strsafe.h>

#include <cwchar>

#include "text_service/com_ptr_win.h"
#include "text_service/tsf_guids_win.h"

namespace TavioIME {
namespace {

constexpr wchar_t kClassesClsidKey[] = L"SOFTWARE\\Classes\\CLSID\\";
constexpr wchar_t kTipKey[] = L"SOFTWARE\\Microsoft\\CTF\\TIP\\";
constexpr wchar_t kLanguageProfileKey[] = L"\\LanguageProfile\\0x00000411\\";
constexpr wchar_t kCategoryKey[] = L"\\Category\\";

// An open registry key, closed on destruction.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens the key if it exists and creates it, with its missing parents, if not. Call it once per
  // object, as a second call would overwrite the handle that the destructor closes.
  HRESULT Create(const std::wstring& path) {
    const LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0,
                                        nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_WRITE, nullptr, &key_, nullptr);
    // The destructor closes whatever is not null, so a failed call must leave null.
    if (status != ERROR_SUCCESS) key_ = nullptr;
    return HRESULT_FROM_WIN32(status);
  }
  // `name` null for the default value. The length includes the null.
  HRESULT SetString(const wchar_t* name, const std::wstring& value) {
    return HRESULT_FROM_WIN32(RegSetValueExW(
        key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
  }
  HRESULT SetDword(const wchar_t* name, DWORD value) {
    return HRESULT_FROM_WIN32(RegSetValueExW(key_, name, 0, REG_DWORD,
                                             reinterpret_cast<BYTE*>(&value),
                                             sizeof(value)));
  }

 private:
  HKEY key_ = nullptr;
};

// Evaluates its argument once and on failure leaves the enclosing function, which must return an
// HRESULT; open keys are closed by their destructors on the way.
#define RETURN_IF_FAILED(expr)   \
  do {                           \
    const HRESULT hr_ = (expr);  \
    if (FAILED(hr_)) return hr_; \
  } while (false)

std::wstring ClassKey() {
  return kClassesClsidKey + GuidToRegistryString(kTextServiceClsid);
}

// Has no trailing backslash; kLanguageProfileKey and kCategoryKey bring their own leading one.
std::wstring TipKey() {
  return kTipKey + GuidToRegistryString(kTextServiceClsid);
}

HRESULT WriteClassKeys(const std::wstring& modulePath) {
  {
    RegistryKey key;
    RETURN_IF_FAILED(key.Create(ClassKey()));
    RETURN_IF_FAILED(key.SetString(nullptr, kTextServiceName));
  }
  RegistryKey server;
  RETURN_IF_FAILED(server.Create(ClassKey() + L"\\InprocServer32"));
  RETURN_IF_FAILED(server.SetString(nullptr, modulePath));
  return server.SetString(L"ThreadingModel", L"Apartment");
}

// Description values and the icon of one TIP or profile key.
HRESULT WriteDescribedKey(const std::wstring& path, const wchar_t* text,
                          const std::wstring& modulePath) {
  RegistryKey key;
  RETURN_IF_FAILED(key.Create(path));
  RETURN_IF_FAILED(key.SetString(nullptr, text));
  RETURN_IF_FAILED(key.SetString(L"Description", text));
  RETURN_IF_FAILED(key.SetString(L"Display Description", text));
  RETURN_IF_FAILED(key.SetString(L"IconFile", modulePath));
  RETURN_IF_FAILED(key.SetDword(L"IconIndex", 0));
  return key.SetDword(L"Enable", 1);
}

// CoInitializeEx for the registration calls; uninitialises when it
// initialised (S_OK or S_FALSE).
class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (hr_ == S_OK || hr_ == S_FALSE) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  // A failure other than an apartment of another model.
  [[nodiscard]] HRESULT Failure() const {
    // RPC_E_CHANGED_MODE means the thread already runs COM in another model, so the calls can go
    // ahead; the destructor leaves that apartment alone because this object did not enter it.
    return FAILED(hr_) && hr_ != RPC_E_CHANGED_MODE ? hr_ : S_OK;
  }

 private:
  HRESULT hr_;
};

// Gives a null pointer on failure, which UnregisterTextService tests to skip that step.
template <typename T>
ComPtr<T> CreateInProc(REFCLSID clsid, REFIID iid) {
  ComPtr<T> object;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                              reinterpret_cast<void**>(object.Put())))) {
    object.Reset();
  }
  return object;
}

HRESULT RegisterWithTsf(const std::wstring& modulePath) {
  // Declared before the COM pointers so that it is destroyed after them: they need COM until their
  // release.
  ComApartment apartment;
  RETURN_IF_FAILED(apartment.Failure());
  ComPtr<ITfInputProcessorProfiles> profiles;
  RETURN_IF_FAILED(CoCreateInstance(
      CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
      IID_ITfInputProcessorProfiles, reinterpret_cast<void**>(profiles.Put())));
  // An earlier registration is replaced: undo it and try once more.
  if (FAILED(profiles->Register(kTextServiceClsid))) {
    profiles->Unregister(kTextServiceClsid);
    RETURN_IF_FAILED(profiles->Register(kTextServiceClsid));
  }
  // TSF takes both lengths in characters, without the null.
  const ULONG nameLength = static_cast<ULONG>(wcslen(kProfileName));
  const ULONG pathLength = static_cast<ULONG>(modulePath.size());
  auto addProfile = [&] {
    return profiles->AddLanguageProfile(
        kTextServiceClsid, kLanguageId, kLanguageProfileGuid, kProfileName,
        nameLength, modulePath.c_str(), pathLength, 0);
  };
  if (FAILED(addProfile())) {
    profiles->RemoveLanguageProfile(kTextServiceClsid, kLanguageId,
                                    kLanguageProfileGuid);
    RETURN_IF_FAILED(addProfile());
  }
  RETURN_IF_FAILED(profiles->EnableLanguageProfile(
      kTextServiceClsid, kLanguageId, kLanguageProfileGuid, TRUE));

  ComPtr<ITfCategoryMgr> categories;
  RETURN_IF_FAILED(CoCreateInstance(
      CLSID_TF_CategoryMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfCategoryMgr,
      reinterpret_cast<void**>(categories.Put())));
  if (FAILED(categories->RegisterCategory(
          kTextServiceClsid, kCategoryTipKeyboard, kTextServiceClsid))) {
    categories->UnregisterCategory(kTextServiceClsid, kCategoryTipKeyboard,
                                   kTextServiceClsid);
    RETURN_IF_FAILED(categories->RegisterCategory(
        kTextServiceClsid, kCategoryTipKeyboard, kTextServiceClsid));
  }
  return S_OK;
}

// A missing tree counts as success, so unregistering twice does not fail here.
HRESULT DeleteTree(const std::wstring& path) {
  const LONG status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  if (status == ERROR_FILE_NOT_FOUND) return S_OK;
  return HRESULT_FROM_WIN32(status);
}

// Both deletions run even if the first fails; the TIP failure is reported before the class one.
HRESULT DeleteTrees() {
  const HRESULT tip = DeleteTree(TipKey());
  const HRESULT classes = DeleteTree(ClassKey());
  return FAILED(tip) ? tip : classes;
}

}  // namespace

std::wstring GuidToRegistryString(const GUID& guid) {
  // 39 is 32 digits, 4 hyphens, 2 braces and the null.
  wchar_t text[39];
  StringCchPrintfW(
      text, 39, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
      static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3,
      guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
      guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

HRESULT GetModulePath(HMODULE module, std::wstring* path) {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, buffer, MAX_PATH);
  if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
  // A path that does not fit is cut and the returned length equals the buffer size, so MAX_PATH
  // itself already means a cut path.
  if (length >= MAX_PATH) return STRSAFE_E_INSUFFICIENT_BUFFER;
  path->assign(buffer, length);
  return S_OK;
}

HRESULT RegisterTextService(const std::wstring& modulePath) {
  RETURN_IF_FAILED(WriteClassKeys(modulePath));
  RETURN_IF_FAILED(RegisterWithTsf(modulePath));
  const std::wstring tip = TipKey();
  // After RegisterWithTsf, so these values are the ones that stay where both write the same key.
  RETURN_IF_FAILED(WriteDescribedKey(tip, kTextServiceName, modulePath));
  RETURN_IF_FAILED(WriteDescribedKey(
      tip + kLanguageProfileKey + GuidToRegistryString(kLanguageProfileGuid),
      kProfileName, modulePath));
  const std::wstring clsid = GuidToRegistryString(kTextServiceClsid);
  // Each category key gets no values: its path alone, made of the category GUID and the class
  // GUID, is the entry. Only the keyboard category is also registered through ITfCategoryMgr.
  for (const GUID& category : {kCategoryTipKeyboard, kCategoryTipCapSecureMode,
                               kCategoryTipCapUiElementEnabled}) {
    RegistryKey key;
    RETURN_IF_FAILED(key.Create(
        tip + kCategoryKey + GuidToRegistryString(category) + L"\\" + clsid));
  }
  return S_OK;
}

HRESULT UnregisterTextService() {
  {
    // The block ends the apartment, and with it the use of TSF, before the trees are deleted.
    ComApartment apartment;
    if (const HRESULT failure = apartment.Failure(); FAILED(failure)) {
      // Without COM the registry is still cleared, but the caller gets the COM failure.
      DeleteTrees();
      return failure;
    }
    // What TSF answers here does not matter: the trees go either way (some
    // TSF versions do not implement RemoveLanguageProfile).
    if (auto categories = CreateInProc<ITfCategoryMgr>(CLSID_TF_CategoryMgr,
                                                       IID_ITfCategoryMgr)) {
      categories->UnregisterCategory(kTextServiceClsid, kCategoryTipKeyboard,
                                     kTextServiceClsid);
    }
    if (auto profiles = CreateInProc<ITfInputProcessorProfiles>(
            CLSID_TF_InputProcessorProfiles, IID_ITfInputProcessorProfiles)) {
      // From the inside out: the profile is disabled, then removed, and the text service goes
      // last.
      profiles->EnableLanguageProfile(kTextServiceClsid, kLanguageId,
                                      kLanguageProfileGuid, FALSE);
      profiles->RemoveLanguageProfile(kTextServiceClsid, kLanguageId,
                                      kLanguageProfileGuid);
      profiles->Unregister(kTextServiceClsid);
    }
  }
  return DeleteTrees();
}

}  // namespace TavioIME
