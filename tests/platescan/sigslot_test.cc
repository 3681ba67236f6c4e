// Signals and receivers: order of emission and disconnection from either side.
#include "sigslot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class Receiver : public sigslot::has_slots<> {
 public:
  Receiver(std::string* log, char tag) : log_(log), tag_(tag) {}
  void OnOne(int v) { *log_ += std::string(1, tag_) + std::to_string(v); }
  void OnTwo(int a, int b) { *log_ += std::string(1, tag_) + std::to_string(a + b); }

 private:
  std::string* log_;
  char tag_;
};

TEST(Sigslot, EmitsInConnectionOrder) {
  std::string log;
  Receiver a(&log, 'a'), b(&log, 'b');
  sigslot::signal1<int> one;
  sigslot::signal2<int, int> two;
  one.connect(&b, &Receiver::OnOne);
  one.connect(&a, &Receiver::OnOne);
  two.connect(&a, &Receiver::OnTwo);
  one(1);
  two(2, 3);
  EXPECT_EQ(log, "b1a1a5");
}

TEST(Sigslot, DestroyedReceiverIsDisconnected) {
  std::string log;
  sigslot::signal1<int> one;
  {
    Receiver gone(&log, 'g');
    one.connect(&gone, &Receiver::OnOne);
  }
  EXPECT_TRUE(one.is_empty());
  one(1);
  EXPECT_EQ(log, "");
}

TEST(Sigslot, DestroyedSignalLeavesReceiverUsable) {
  std::string log;
  Receiver r(&log, 'r');
  auto sig = std::make_unique<sigslot::signal1<int>>();
  sig->connect(&r, &Receiver::OnOne);
  sig.reset();
  sigslot::signal1<int> other;
  other.connect(&r, &Receiver::OnOne);
  other(4);
  r.disconnect_all();
  other(5);
  EXPECT_EQ(log, "r4");
}

TEST(Sigslot, DisconnectRemovesOneReceiver) {
  std::string log;
  Receiver a(&log, 'a'), b(&log, 'b');
  sigslot::signal1<int> one;
  one.connect(&a, &Receiver::OnOne);
  one.connect(&b, &Receiver::OnOne);
  one.disconnect(&a);
  one(7);
  EXPECT_EQ(log, "b7");
}

}  // namespace
