/*
 * Keeps pictures in memory for a limited time under random ids, bounded in count and total bytes.
 * The entries run from oldest to newest, the id map points into them and a byte total follows
 * along, all under one mutex. Put and Get first drop what has expired; Put then drops the oldest
 * until the new picture fits.
 */
#include "ocrd/protocols/PictureStore.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "ocrd/recognition/RequestError.h"

namespace varn::ocrd {

std::string RandomPictureId() {
    uint8_t bits[16];
    size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the loop runs until all 16
    // are there; they become 32 hex digits.
    while (got < sizeof bits) {
        const ssize_t n = getrandom(bits + got, sizeof bits - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        got += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (const uint8_t b : bits) {
        id += kHex[b >> 4];
        id += kHex[b & 0xF];
    }
    return id;
}

PictureStore::PictureStore(Limits limits, Clock clock, std::function<std::string()> newId)
    : limits_(limits), clock_(std::move(clock)), newId_(std::move(newId)) {}

std::string PictureStore::Put(std::string picture) {
    // Checked before anything is dropped; it also ensures that an emptied store has room, so the
    // loop below succeeds.
    if (picture.size() > limits_.maxBytes || limits_.maxCount == 0)
        throw RequestError(413, "the picture is larger than this service keeps");
    auto stored = std::make_shared<const std::string>(std::move(picture));
    const size_t size = stored->size();
    std::lock_guard lock(mutex_);
    // Read under the lock, so expiry times enter in order, as DropExpired needs.
    const auto now = clock_();
    DropExpired(now);
    while (!entries_.empty() && (entries_.size() >= limits_.maxCount || bytes_ + size > limits_.maxBytes)) DropOldest();
    std::string id = newId_();
    if (byId_.contains(id)) throw std::runtime_error("picture id repeated");
    entries_.push_back({id, std::move(stored), now + limits_.lifetime});
    byId_.emplace(id, std::prev(entries_.end()));
    bytes_ += size;
    return id;
}

// The shared pointer keeps the picture alive for its reader even if the store drops it meanwhile.
std::shared_ptr<const std::string> PictureStore::Get(std::string_view id) {
    std::lock_guard lock(mutex_);
    DropExpired(clock_());
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second->picture;
}

size_t PictureStore::count() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

size_t PictureStore::bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void PictureStore::DropExpired(std::chrono::steady_clock::time_point now) {
    // Every picture lives equally long, so the oldest expires first.
    while (!entries_.empty() && entries_.front().expires <= now) DropOldest();
}

// The caller holds the mutex and has checked for an entry. Popping comes last, since the size and
// id are read from that entry.
void PictureStore::DropOldest() {
    bytes_ -= entries_.front().picture->size();
    byId_.erase(entries_.front().id);
    entries_.pop_front();
}

}  // namespace varn::ocrd
