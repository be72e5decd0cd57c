/*
 * Hands COM a class factory for the text service and creates text service objects through it.
 * GetClassObject builds a factory when the class id matches, and CreateInstance builds the
 * service. Both follow one pattern: a new object starts with one reference, QueryInterface adds
 * the caller's, and the creation reference is then released. Factories and server locks share the
 * module's object count, which decides whether the DLL may unload.
 */
#include "text_service/class_factory_win.h"

#include <new>

#include "text_service/module_win.h"
#include "text_service/text_service_win.h"
#include "text_service/tsf_guids_win.h"

namespace TavioIME {

TavioClassFactory::TavioClassFactory() { ModuleAddRef(); }

TavioClassFactory::~TavioClassFactory() { ModuleRelease(); }

STDMETHODIMP TavioClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TavioClassFactory::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) TavioClassFactory::Release() {
  const LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

STDMETHODIMP TavioClassFactory::CreateInstance(IUnknown* outer, REFIID riid,
                                               void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // The nothrow new covers a failed allocation, but the constructor may still throw, and no
  // exception may cross a COM boundary.
  try {
    TavioTextService* service = new (std::nothrow) TavioTextService();
    if (service == nullptr) return E_OUTOFMEMORY;
    // The creation reference is dropped, so an unsupported interface
    // destroys the new object at once.
    const HRESULT hr = service->QueryInterface(riid, ppv);
    service->Release();
    return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP TavioClassFactory::LockServer(BOOL lock) {
  if (lock) {
    // Locks go into the module-wide count, so they outlive this factory, and another factory may
    // undo them.
    ModuleAddRef();
  } else {
    ModuleRelease();
  }
  return S_OK;
}

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, kTextServiceClsid)) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  TavioClassFactory* factory = new (std::nothrow) TavioClassFactory();
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

}  // namespace TavioIME
