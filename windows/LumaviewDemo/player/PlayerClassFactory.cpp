#include "PlayerClassFactory.h"

#include "PlayerControl.h"
#include "PlayerModule.h"

PlayerClassFactory::PlayerClassFactory() { PlayerModuleAddRef(); }

PlayerClassFactory::~PlayerClassFactory() { PlayerModuleRelease(); }

STDMETHODIMP PlayerClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  *out = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) PlayerClassFactory::AddRef() { return ::InterlockedIncrement(&refs_); }

STDMETHODIMP_(ULONG) PlayerClassFactory::Release() {
  LONG left = ::InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP PlayerClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* control = new PlayerControl();
  HRESULT hr = control->QueryInterface(iid, out);
  control->Release();
  return hr;
}

STDMETHODIMP PlayerClassFactory::LockServer(BOOL lock) {
  if (lock) {
    PlayerModuleAddRef();
  } else {
    PlayerModuleRelease();
  }
  return S_OK;
}
