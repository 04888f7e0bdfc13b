#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/Owner.h"

using namespace varn;

namespace {

// Handles are ints here; 0 and -1 both mean "none", as kernel handles do.
std::vector<int> closed;
void Close(int h) noexcept { closed.push_back(h); }
bool IsSet(int h) noexcept { return h != 0 && h != -1; }
using Handle = Owner<int, &Close, &IsSet>;

class OwnerTest : public ::testing::Test {
protected:
    void SetUp() override { closed.clear(); }
};

}  // namespace

TEST_F(OwnerTest, ClosesWhatItHoldsExactlyOnce) {
    {
        Handle a(7);
        Handle b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        Handle c(9);
        c = std::move(b);  // 9 goes now, 7 moves on
        EXPECT_EQ(closed, std::vector<int>{9});
    }
    EXPECT_EQ(closed, (std::vector<int>{9, 7}));
}

TEST_F(OwnerTest, NeverClosesAFailureValue) {
    {
        Handle failed(-1);
        EXPECT_FALSE(failed);
    }
    {
        Handle none;
        EXPECT_FALSE(none);
    }
    EXPECT_TRUE(closed.empty());
}

TEST_F(OwnerTest, ResetOutAndReleaseHandOverAsDocumented) {
    {
        Handle h(1);
        h.reset(2);
        *h.out() = 3;  // out() lets go of 2 before the API writes
        EXPECT_EQ(h.get(), 3);
        h.reset(4);
        EXPECT_EQ(h.release(), 4);
        EXPECT_FALSE(h);
    }
    EXPECT_EQ(closed, (std::vector<int>{1, 2, 3}));
}
