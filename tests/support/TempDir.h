#pragma once
// A fresh folder per test under the system's temporary folder, removed
// again at the end; files are written as raw bytes.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace varn::testing {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("varn-test-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::u16string Write(const std::filesystem::path& name, std::string_view bytes) const {
        const std::filesystem::path path = dir_ / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path.u16string();
    }
    std::u16string Path(const std::filesystem::path& name) const { return (dir_ / name).u16string(); }
    const std::filesystem::path& Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace varn::testing
