// CDC: a device context handle with the drawing call the demo uses.
#pragma once

#include "mfcsub/CObject.h"

class CDC : public CObject {
 public:
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

  HDC m_hDC = nullptr;
};
