#pragma once
// Keeps a file open the way another program would, until destroyed.
#include <string>

namespace varn::worker::testing {

class HeldFile {
public:
    explicit HeldFile(const std::u16string& path);
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

private:
    void* handle_;  // HANDLE on Windows; a descriptor cast to intptr_t elsewhere
};

}  // namespace varn::worker::testing
