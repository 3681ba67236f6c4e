#include "mfcsub/COleControlSite.h"

#include <cstring>

#include "mfcsub/CWnd.h"

namespace {

template <typename T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Converts the variable arguments described by `param_info` into DISPPARAMS order (last
// argument first). Returns false for an unsupported type.
bool CollectArguments(const BYTE* param_info, va_list args, std::vector<VARIANT>* out) {
  size_t count = param_info ? std::strlen(reinterpret_cast<const char*>(param_info)) : 0;
  out->assign(count, VARIANT{});
  for (size_t i = 0; i < count; ++i) {
    VARIANT& arg = (*out)[count - 1 - i];
    ::VariantInit(&arg);
    switch (param_info[i]) {
      case VT_I4:
        arg.vt = VT_I4;
        arg.lVal = va_arg(args, long);
        break;
      case VT_BSTR:
        arg.vt = VT_BSTR;
        arg.bstrVal = ::SysAllocString(va_arg(args, LPCOLESTR));
        break;
      default:
        return false;
    }
  }
  return true;
}

void ClearArguments(std::vector<VARIANT>* args) {
  for (VARIANT& arg : *args) ::VariantClear(&arg);
}

// Stores `result` converted to `vt_ret` in `*ret`; false when it cannot be converted.
bool StoreResult(VARIANT* result, VARTYPE vt_ret, void* ret) {
  if (vt_ret == VT_EMPTY || !ret) return true;
  if (vt_ret != VT_I4 || FAILED(::VariantChangeType(result, result, 0, VT_I4))) return false;
  *static_cast<long*>(ret) = result->lVal;
  return true;
}

// A stream over a copy of `bytes`, or nullptr when out of memory.
IStream* NewStreamWith(const std::vector<BYTE>& bytes) {
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!memory) return nullptr;
  std::memcpy(::GlobalLock(memory), bytes.data(), bytes.size());
  ::GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    ::GlobalFree(memory);
    return nullptr;
  }
  return stream;
}

}  // namespace

COleControlSite::COleControlSite(HWND parent, UINT id, const RECT& rect)
    : parent_(parent), id_(id), rect_(rect) {}

COleControlSite::~COleControlSite() { DestroyControl(); }

HRESULT COleControlSite::CreateControl(REFCLSID clsid, DWORD style, const std::vector<BYTE>& state,
                                       HWND insert_after) {
  HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IOleObject, reinterpret_cast<void**>(&object_));
  if (FAILED(hr)) return hr;
  hr = object_->SetClientSite(this);
  if (SUCCEEDED(hr)) hr = LoadState(state);
  if (SUCCEEDED(hr)) hr = Activate();
  if (FAILED(hr)) return hr;
  PlaceWindow(style, insert_after);
  object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_));
  return S_OK;
}

HRESULT COleControlSite::LoadState(const std::vector<BYTE>& state) {
  IPersistStreamInit* persist = nullptr;
  HRESULT hr = object_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
  if (FAILED(hr)) return state.empty() ? S_OK : hr;
  if (state.empty()) {
    hr = persist->InitNew();
  } else {
    IStream* stream = NewStreamWith(state);
    hr = stream ? persist->Load(stream) : E_OUTOFMEMORY;
    ReleaseAndClear(stream);
  }
  persist->Release();
  return hr;
}

HRESULT COleControlSite::Activate() {
  HRESULT hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, parent_, &rect_);
  if (FAILED(hr)) return hr;
  hr = object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&in_place_));
  if (FAILED(hr)) return hr;
  hr = in_place_->GetWindow(&control_window_);
  if (SUCCEEDED(hr) && !control_window_) hr = E_UNEXPECTED;
  return hr;
}

void COleControlSite::PlaceWindow(DWORD style, HWND insert_after) {
  ::SetWindowLongPtrW(control_window_, GWLP_ID, static_cast<LONG_PTR>(id_));
  const DWORD kTemplateBits = WS_TABSTOP | WS_GROUP | WS_DISABLED;
  LONG_PTR current = ::GetWindowLongPtrW(control_window_, GWL_STYLE);
  ::SetWindowLongPtrW(control_window_, GWL_STYLE,
                      (current & ~LONG_PTR(kTemplateBits)) | LONG_PTR(style & kTemplateBits));
  ::SetWindowPos(control_window_, insert_after, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::ShowWindow(control_window_, (style & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
}

void COleControlSite::DestroyControl() {
  BindWrapper(nullptr);
  if (in_place_) in_place_->InPlaceDeactivate();
  if (object_) {
    object_->Close(OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
  }
  ReleaseAndClear(dispatch_);
  ReleaseAndClear(in_place_);
  ReleaseAndClear(object_);
  control_window_ = nullptr;
}

void COleControlSite::BindWrapper(CWnd* wrapper) {
  if (wrapper_) {
    wrapper_->m_hWnd = nullptr;
    wrapper_->m_pCtrlSite = nullptr;
  }
  wrapper_ = wrapper;
  if (wrapper_) {
    wrapper_->m_hWnd = control_window_;
    wrapper_->m_pCtrlSite = this;
  }
}

void COleControlSite::InvokeHelperV(DISPID disp_id, WORD flags, VARTYPE vt_ret, void* ret,
                                    const BYTE* param_info, va_list args) {
  if (ret && vt_ret == VT_I4) *static_cast<long*>(ret) = 0;
  std::vector<VARIANT> arguments;
  if (!dispatch_ || !CollectArguments(param_info, args, &arguments)) {
    ClearArguments(&arguments);
    AfxTraceFailure(L"InvokeHelper: no IDispatch or an unsupported argument type");
    return;
  }
  DISPPARAMS params = {arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
  VARIANT result;
  ::VariantInit(&result);
  EXCEPINFO exception = {};
  HRESULT hr = dispatch_->Invoke(disp_id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result,
                                 &exception, nullptr);
  if (FAILED(hr)) {
    AfxTraceFailure(L"InvokeHelper: IDispatch::Invoke failed", hr);
  } else if (!StoreResult(&result, vt_ret, ret)) {
    AfxTraceFailure(L"InvokeHelper: the result has an unsupported type");
  }
  ::SysFreeString(exception.bstrSource);
  ::SysFreeString(exception.bstrDescription);
  ::SysFreeString(exception.bstrHelpFile);
  ::VariantClear(&result);
  ClearArguments(&arguments);
}

// IUnknown

STDMETHODIMP COleControlSite::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
    *out = static_cast<IOleInPlaceSite*>(this);
  } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
    *out = static_cast<IOleInPlaceFrame*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) COleControlSite::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) COleControlSite::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// IOleClientSite

STDMETHODIMP COleControlSite::SaveObject() { return S_OK; }

STDMETHODIMP COleControlSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP COleControlSite::GetContainer(IOleContainer** container) {
  if (container) *container = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP COleControlSite::ShowObject() { return S_OK; }
STDMETHODIMP COleControlSite::OnShowWindow(BOOL) { return S_OK; }
STDMETHODIMP COleControlSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// IOleWindow

STDMETHODIMP COleControlSite::GetWindow(HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  *hwnd = parent_;
  return S_OK;
}

STDMETHODIMP COleControlSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// IOleInPlaceSite

STDMETHODIMP COleControlSite::CanInPlaceActivate() { return S_OK; }
STDMETHODIMP COleControlSite::OnInPlaceActivate() { return S_OK; }
STDMETHODIMP COleControlSite::OnUIActivate() { return S_OK; }

STDMETHODIMP COleControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                               LPRECT pos_rect, LPRECT clip_rect,
                                               LPOLEINPLACEFRAMEINFO frame_info) {
  if (!frame || !doc || !pos_rect || !clip_rect || !frame_info) return E_POINTER;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  AddRef();
  *doc = nullptr;
  *pos_rect = rect_;
  ::GetClientRect(parent_, clip_rect);
  frame_info->fMDIApp = FALSE;
  frame_info->hwndFrame = ::GetAncestor(parent_, GA_ROOT);
  frame_info->haccel = nullptr;
  frame_info->cAccelEntries = 0;
  return S_OK;
}

STDMETHODIMP COleControlSite::Scroll(SIZE) { return E_NOTIMPL; }
STDMETHODIMP COleControlSite::OnUIDeactivate(BOOL) { return S_OK; }
STDMETHODIMP COleControlSite::OnInPlaceDeactivate() { return S_OK; }
STDMETHODIMP COleControlSite::DiscardUndoState() { return E_NOTIMPL; }
STDMETHODIMP COleControlSite::DeactivateAndUndo() { return E_NOTIMPL; }

STDMETHODIMP COleControlSite::OnPosRectChange(LPCRECT pos_rect) {
  if (!pos_rect) return E_POINTER;
  rect_ = *pos_rect;
  if (in_place_) in_place_->SetObjectRects(&rect_, &rect_);
  return S_OK;
}

// IOleInPlaceUIWindow, IOleInPlaceFrame

STDMETHODIMP COleControlSite::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP COleControlSite::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
STDMETHODIMP COleControlSite::SetBorderSpace(LPCBORDERWIDTHS) { return S_OK; }
STDMETHODIMP COleControlSite::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
STDMETHODIMP COleControlSite::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return S_OK; }
STDMETHODIMP COleControlSite::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
STDMETHODIMP COleControlSite::RemoveMenus(HMENU) { return S_OK; }
STDMETHODIMP COleControlSite::SetStatusText(LPCOLESTR) { return S_OK; }
STDMETHODIMP COleControlSite::EnableModeless(BOOL) { return S_OK; }
STDMETHODIMP COleControlSite::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }
