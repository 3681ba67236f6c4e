// DialogTemplate: a dialog resource made ready for DialogBoxIndirectParam. Items that name an
// ActiveX control by its "{class id}" (as the resource editor writes them; no window class has
// that name) are taken out of the template and kept, with their initial state from the
// dialog's DLGINIT resource, for the dialog to create when it initialises.
#pragma once

#include <vector>

#include "mfcsub/AfxCore.h"

class DialogTemplate {
 public:
  struct ControlItem {
    CLSID clsid;
    UINT id;
    DWORD style;
    RECT dlu_rect;            // dialog units
    size_t index;             // position among all items of the original template
    std::vector<BYTE> state;  // stream to load the control from; empty for a new control
  };

  // Loads dialog `id` (a DIALOGEX template) of `module` and its DLGINIT data. Returns false
  // and traces when the template is missing or malformed. A classic DIALOG template is used
  // as it is (it cannot name ActiveX controls here).
  bool Load(HMODULE module, UINT id);

  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(buffer_.data()); }
  const std::vector<ControlItem>& ControlItems() const { return items_; }

 private:
  bool Split(const BYTE* data, size_t size);
  void Append(const BYTE* data, size_t size);
  void LoadInitialStates(HMODULE module, UINT id);

  std::vector<BYTE> bytes_;
  std::vector<DWORD> buffer_;  // bytes_ copied to DWORD-aligned memory
  std::vector<ControlItem> items_;
};
