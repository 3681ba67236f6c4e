// The pin multiplexer over memory-backed registers: which selects each driver
// claims, in which order, at the one base address.
#include "pin_mux.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "memory_register_block.h"

namespace {

using platform::MemoryRegisterBlock;
using platform::PinMux;
using Store = MemoryRegisterBlock::Store;

TEST(PinMux, EachDriverSelectsItsPins) {
  struct Case {
    const char* name;
    std::function<void(PinMux*)> select;
    std::vector<Store> stores;
  };
  const Case cases[] = {
      {"UART 1", [](PinMux* m) { m->SelectUart1(); }, {{0xC0, 3}, {0xC8, 3}}},
      {"serial port", [](PinMux* m) { m->SelectSerialPins(); }, {{0xCC, 3}, {0xD0, 3}}},
      {"LED lines", [](PinMux* m) { m->SelectLedLines(); }, {{0xE8, 1}, {0xEC, 1}, {0xF0, 1}}},
      {"any pins in the given order", [](PinMux* m) { m->Select({0x104, 0x00}, 7); },
       {{0x104, 7}, {0x00, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto regs = std::make_shared<MemoryRegisterBlock>(PinMux::kSize);
    PinMux mux(regs);
    c.select(&mux);
    EXPECT_EQ(regs->stores(), c.stores);
  }
}

TEST(PinMux, OpensTheOneBlockOrNothing) {
  std::vector<std::pair<uint64_t, size_t>> asked;
  auto regs = std::make_shared<MemoryRegisterBlock>(PinMux::kSize);
  std::unique_ptr<PinMux> mux =
      PinMux::Open([&](uint64_t phys, size_t size) -> std::shared_ptr<platform::RegisterBlock> {
        asked.push_back({phys, size});
        return regs;
      });
  ASSERT_NE(mux, nullptr);
  EXPECT_EQ(asked, (std::vector<std::pair<uint64_t, size_t>>{{0x200F0000, 0x108}}));
  mux->SelectUart1();
  EXPECT_EQ(regs->Peek(0xC0), 3u);

  EXPECT_EQ(PinMux::Open([](uint64_t, size_t) { return nullptr; }), nullptr);
}

}  // namespace
