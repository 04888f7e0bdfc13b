#pragma once
// Pictures uploaded in mode "1", held in memory between the upload and the
// recognition request that names them. Bounded in count and bytes; each
// expires a fixed time after its upload. Nothing touches the disk.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace varn::ocrd {

// 128 random bits from the kernel as 32 lower-case hex digits.
std::string RandomPictureId();

class PictureStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Limits {
        size_t maxCount = 64;
        size_t maxBytes = size_t{128} << 20;
        std::chrono::seconds lifetime{300};
    };

    explicit PictureStore(Limits limits, Clock clock = std::chrono::steady_clock::now,
                          std::function<std::string()> newId = RandomPictureId);

    // Stores the picture and returns its id. Expired pictures go first, then
    // the oldest until the new one fits. A picture larger than the whole
    // store is refused with a RequestError (413).
    std::string Put(std::string picture);

    // The picture, or null when the id is unknown or its time is up.
    std::shared_ptr<const std::string> Get(std::string_view id);

    size_t count();
    size_t bytes();

private:
    struct Entry {
        std::string id;
        std::shared_ptr<const std::string> picture;
        std::chrono::steady_clock::time_point expires;
    };
    void DropExpired(std::chrono::steady_clock::time_point now);
    void DropOldest();

    Limits limits_;
    Clock clock_;
    std::function<std::string()> newId_;
    std::mutex mutex_;
    std::list<Entry> entries_;  // oldest first
    std::map<std::string, std::list<Entry>::iterator, std::less<>> byId_;
    size_t bytes_ = 0;
};

}  // namespace varn::ocrd
