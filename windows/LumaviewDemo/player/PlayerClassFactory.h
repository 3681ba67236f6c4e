// PlayerClassFactory: creates PlayerControl objects for CoCreateInstance.
#pragma once

#include <windows.h>

class PlayerClassFactory final : public IClassFactory {
 public:
  PlayerClassFactory();

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  ~PlayerClassFactory();
  LONG refs_ = 1;
};
