/*
 * Exercises the picture store against a clock the test moves by hand, so expiry can be checked to
 * the second without waiting. Each store gets small limits and the fake clock; Put returns an id
 * that Get takes later, and the tests follow which ids still answer as time passes or room runs
 * out.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ocrd/protocols/PictureStore.h"
#include "ocrd/recognition/RequestError.h"

using namespace varn::ocrd;
using namespace std::chrono_literals;

namespace {

struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    // The returned function refers to this object, so the clock must outlive the store; the tests
    // declare it first.
    PictureStore::Clock fn() {
        return [this] { return now; };
    }
};

PictureStore::Limits Limits(size_t count, size_t bytes, std::chrono::seconds life = 300s) {
    PictureStore::Limits l;
    l.maxCount = count;
    l.maxBytes = bytes;
    l.lifetime = life;
    return l;
}

}  // namespace

TEST(PictureStore, IdsAre128RandomBits) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = RandomPictureId();
        // 32 hex digits of 4 bits each make the 128 bits.
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(PictureStore, PicturesExpireAfterTheirLifetime) {
    FakeClock clock;
    PictureStore store(Limits(8, 1000, 300s), clock.fn());
    const std::string a = store.Put("aaaa");
    clock.now += 200s;
    const std::string b = store.Put("bb");
    ASSERT_TRUE(store.Get(a));
    EXPECT_EQ(*store.Get(a), "aaaa");
    EXPECT_FALSE(store.Get("0123456789abcdef0123456789abcdef"));

    clock.now += 99s;
    EXPECT_TRUE(store.Get(a));
    clock.now += 1s;  // exactly 300 s after the upload
    EXPECT_FALSE(store.Get(a));
    EXPECT_TRUE(store.Get(b));
    EXPECT_EQ(store.count(), 1u);
    EXPECT_EQ(store.bytes(), 2u);
    // b was put at 200 s, so 500 s is exactly the end of its lifetime too.
    clock.now += 200s;
    EXPECT_FALSE(store.Get(b));
    EXPECT_EQ(store.bytes(), 0u);
}

TEST(PictureStore, BoundedInCountAndBytesOldestGoFirst) {
    FakeClock clock;
    PictureStore store(Limits(3, 10), clock.fn());
    const std::string a = store.Put("1234");
    const std::string b = store.Put("1234");
    const std::string c = store.Put("12");
    const std::string d = store.Put("1");  // count: a goes
    EXPECT_FALSE(store.Get(a));
    EXPECT_TRUE(store.Get(b) && store.Get(c) && store.Get(d));
    // After a went, 4 + 2 + 1 = 7 bytes are held. Adding 8 makes 15; dropping b leaves 11, still
    // over 10, and dropping c leaves 9.
    const std::string e = store.Put("12345678");  // bytes: b and c go
    EXPECT_FALSE(store.Get(b));
    EXPECT_FALSE(store.Get(c));
    EXPECT_TRUE(store.Get(d) && store.Get(e));
    EXPECT_EQ(store.bytes(), 9u);

    // A picture the whole store cannot hold is refused and evicts nothing.
    try {
        store.Put("12345678901");
        ADD_FAILURE() << "accepted";
    } catch (const RequestError& err) {
        EXPECT_EQ(err.status(), 413);
    }
    EXPECT_EQ(store.count(), 2u);
}

TEST(PictureStore, AHandedOutPictureOutlivesItsEviction) {
    FakeClock clock;
    PictureStore store(Limits(1, 100), clock.fn());
    const std::string a = store.Put("first");
    // held must keep the bytes readable by itself: the next Put needs the only place and pushes
    // this picture out of the store.
    const auto held = store.Get(a);
    store.Put("second");
    EXPECT_FALSE(store.Get(a));
    EXPECT_EQ(*held, "first");
}
