#include "pin_mux.h"

namespace platform {

std::unique_ptr<PinMux> PinMux::Open(const RegisterBlockOpener& opener) {
  std::shared_ptr<RegisterBlock> regs = opener(kBase, kSize);
  if (!regs) return nullptr;
  return std::unique_ptr<PinMux>(new PinMux(std::move(regs)));
}

void PinMux::Select(std::initializer_list<size_t> pins, uint32_t function) {
  for (size_t pin : pins) regs_->Write(pin, function);
}

}  // namespace platform
