// COleControlSite: the container side of one hosted ActiveX control. It creates the control
// with CoCreateInstance, gives it its persisted state, activates it in place in the parent
// window and forwards dispatch calls to it. As a COM object it is the control's client site,
// in-place site and in-place frame.
#pragma once

#include <vector>

#include "mfcsub/AfxCore.h"

class CWnd;

class COleControlSite final : public IOleClientSite,
                              public IOleInPlaceSite,
                              public IOleInPlaceFrame {
 public:
  // A site in `parent` (the containing window) for control item `id` at `rect` (pixels of the
  // parent's client area). Starts with one reference, owned by the caller.
  COleControlSite(HWND parent, UINT id, const RECT& rect);

  // Creates and in-place activates control `clsid`; `state` is loaded through
  // IPersistStreamInit::Load, or InitNew when empty. The control window gets the item id, the
  // WS_TABSTOP / WS_GROUP / WS_DISABLED bits of `style`, is hidden unless `style` has
  // WS_VISIBLE, and is placed after `insert_after` in the z-order. Returns the failing HRESULT.
  HRESULT CreateControl(REFCLSID clsid, DWORD style, const std::vector<BYTE>& state,
                        HWND insert_after);
  // Deactivates and closes the control and releases it; unbinds the wrapper.
  void DestroyControl();

  // Makes `wrapper` the CWnd of this control (its m_hWnd and m_pCtrlSite).
  void BindWrapper(CWnd* wrapper);

  UINT GetID() const { return id_; }
  HWND GetControlWindow() const { return control_window_; }

  // See CWnd::InvokeHelper.
  void InvokeHelperV(DISPID disp_id, WORD flags, VARTYPE vt_ret, void* ret, const BYTE* param_info,
                     va_list args);

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IOleClientSite
  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  STDMETHODIMP GetContainer(IOleContainer** container) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL) override;
  STDMETHODIMP RequestNewObjectLayout() override;

  // IOleWindow (both bases)
  STDMETHODIMP GetWindow(HWND* hwnd) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override;

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override;
  STDMETHODIMP OnInPlaceActivate() override;
  STDMETHODIMP OnUIActivate() override;
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                LPRECT pos_rect, LPRECT clip_rect,
                                LPOLEINPLACEFRAMEINFO frame_info) override;
  STDMETHODIMP Scroll(SIZE) override;
  STDMETHODIMP OnUIDeactivate(BOOL) override;
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override;
  STDMETHODIMP DeactivateAndUndo() override;
  STDMETHODIMP OnPosRectChange(LPCRECT pos_rect) override;

  // IOleInPlaceUIWindow, IOleInPlaceFrame: no menus, toolbars or status bar to share.
  STDMETHODIMP GetBorder(LPRECT) override;
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override;
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override;
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override;
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override;
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override;
  STDMETHODIMP RemoveMenus(HMENU) override;
  STDMETHODIMP SetStatusText(LPCOLESTR) override;
  STDMETHODIMP EnableModeless(BOOL) override;
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override;

 private:
  ~COleControlSite();
  HRESULT LoadState(const std::vector<BYTE>& state);
  HRESULT Activate();
  void PlaceWindow(DWORD style, HWND insert_after);

  ULONG refs_ = 1;
  HWND parent_;
  UINT id_;
  RECT rect_;
  IOleObject* object_ = nullptr;
  IOleInPlaceObject* in_place_ = nullptr;
  IDispatch* dispatch_ = nullptr;
  HWND control_window_ = nullptr;
  CWnd* wrapper_ = nullptr;
};
