// A stand-in text service DLL for the tray's profile check under Wine: an
// in-process COM server whose object is a text input processor that does
// nothing on Activate and Deactivate. With it registered under the text
// service's CLSID, TSF can really activate the language profile, so the
// check's call of GetActiveLanguageProfile is exercised end to end
// without the real text service.

#include <windows.h>
// After windows.h, which it needs.
#include <msctf.h>

#include <atomic>
#include <new>

namespace {

// {5D0C2E71-9A43-4B6E-8F12-3C7A9D4E1B60}, the text service's CLSID.
constexpr GUID kClsid = {0x5D0C2E71,
                         0x9A43,
                         0x4B6E,
                         {0x8F, 0x12, 0x3C, 0x7A, 0x9D, 0x4E, 0x1B, 0x60}};

std::atomic<long> g_objects{0};

class Processor final : public ITfTextInputProcessor {
 public:
  Processor() { ++g_objects; }
  ~Processor() { --g_objects; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(ITfTextInputProcessor)) {
      *out = static_cast<ITfTextInputProcessor*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Activate(ITfThreadMgr*, TfClientId) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override { return S_OK; }

 private:
  std::atomic<long> references_{1};
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                           void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* processor = new (std::nothrow) Processor();
    if (processor == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = processor->QueryInterface(iid, out);
    processor->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return g_objects == 0 ? S_OK : S_FALSE;
}
