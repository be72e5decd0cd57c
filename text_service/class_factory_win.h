#ifndef TAVIOIME_TEXT_SERVICE_CLASS_FACTORY_WIN_H_
#define TAVIOIME_TEXT_SERVICE_CLASS_FACTORY_WIN_H_

// The class factory of the text service. Every live factory counts in the
// module's object count.

#include <objbase.h>
#include <unknwn.h>
#include <windows.h>

namespace TavioIME {

class TavioClassFactory final : public IClassFactory {
 public:
  TavioClassFactory();
  TavioClassFactory(const TavioClassFactory&) = delete;
  TavioClassFactory& operator=(const TavioClassFactory&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IClassFactory
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid,
                              void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  ~TavioClassFactory();
  LONG refCount_ = 1;
};

// DllGetClassObject without the export: E_POINTER, CLASS_E_CLASSNOTAVAILABLE,
// E_OUTOFMEMORY or the factory's answer to `riid`.
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_CLASS_FACTORY_WIN_H_
