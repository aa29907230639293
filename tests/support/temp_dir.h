// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace egsa {

// Creates a uniquely named folder under the system's temporary directory and deletes the whole
// tree when the object goes out of scope. Names passed in are UTF-8 and are resolved against that
// one root, so files made through Path are also seen by Read, Exists and Names.
class TempDir {
  public:
    TempDir() {
        std::random_device seed;
        std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            root_ = base / ("egsa87kml-test-" + std::to_string(seed()));
            // False means the name is already taken, so another number is drawn; other failures
            // throw and end the loop.
            if (std::filesystem::create_directory(root_))
                break;
        }
    }
    ~TempDir() {
        // With an error code remove_all reports failure without throwing, which would terminate
        // the program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Full UTF-8 path of name inside the folder.
    std::string Path(const std::string &name) const {
        return (root_ / std::filesystem::u8path(name)).u8string();
    }
    void Write(const std::string &name, const std::string &bytes) const {
        std::ofstream out(root_ / std::filesystem::u8path(name),
                          std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened gives an empty string, like an empty file; Exists tells them
    // apart.
    std::string Read(const std::string &name) const {
        std::ifstream in(root_ / std::filesystem::u8path(name),
                         std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string &name) const {
        return std::filesystem::exists(root_ / std::filesystem::u8path(name));
    }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(root_))
            names.push_back(entry.path().filename().u8string());
        // Directory iteration order is unspecified.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path root_;
};

} // namespace egsa
