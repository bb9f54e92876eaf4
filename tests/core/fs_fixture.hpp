#pragma once

// Real folders in a fresh temporary directory, removed again at the end of the test.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "util/file_identity.hpp"
#include "util/remove_tree.hpp"

namespace dornavelt::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dornavelt-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() { remove_tree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Writes `contents` to `path`, creating the missing parent folders.
inline void write_file(const std::filesystem::path& path, std::string_view contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// Makes `levels` folders, each named "d", one inside the other below `root` (made if missing). Made through
// descriptors, as a whole path that deep would be longer than a path may be.
inline void make_nested_folders(const std::filesystem::path& root, int levels) {
    std::filesystem::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        if (::mkdirat(fd, "d", 0755) != 0) ADD_FAILURE() << "mkdirat failed at level " << i;
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = child;
    }
    if (fd < 0) ADD_FAILURE() << "cannot open a nested folder";
    else ::close(fd);
}

// The path of the folder `levels` down in a tree of make_nested_folders.
inline std::filesystem::path nested_path(const std::filesystem::path& root, int levels) {
    std::string relative;
    for (int i = 0; i < levels; ++i) relative += i == 0 ? "d" : "/d";
    return root / relative;
}

// Makes `levels` folders "level<i>" below `root`, each holding two links to the next: a walk that followed every
// link would meet 2^levels folders, so only a copy that follows links inside a skill ever meets its bound.
inline void make_link_fan(const std::filesystem::path& root, int levels) {
    for (int i = 0; i < levels; ++i) {
        const std::filesystem::path level = root / ("level" + std::to_string(i));
        std::filesystem::create_directories(level);
        if (i + 1 == levels) break;
        std::filesystem::create_directory_symlink("../level" + std::to_string(i + 1), level / "a");
        std::filesystem::create_directory_symlink("../level" + std::to_string(i + 1), level / "b");
    }
}

// Sets (or, with none, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Makes `folder` the process's current folder for the life of the object.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(old_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path old_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of `size` bytes holding 4 KiB of data at each end and a hole between them.
inline void write_sparse_file(const std::filesystem::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    ASSERT_GE(fd, 0);
    const std::string head(4096, 'h'), tail(4096, 't');
    EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// 512-byte blocks a copy of a sparse file may take beyond the original's: the file system's own slack at its ends.
inline constexpr blkcnt_t kHoleSlackBlocks = 16;

inline constexpr int64_t kSecondNs = 1'000'000'000;

// Sets a file's access and modification times to `ns` nanoseconds after the epoch (its change time becomes now).
inline void set_modified(const std::filesystem::path& path, int64_t ns) {
    const struct timespec times[2] = {{ns / kSecondNs, ns % kSecondNs}, {ns / kSecondNs, ns % kSecondNs}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Until the clock that stamps changes has passed the file's last change, so that what is read of it now is kept.
inline void wait_until_settled(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto identity = file_identity(path);
        if (!identity || settled_before(*identity, change_clock_ns())) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FAIL() << "the change clock never passed " << path;
}

}  // namespace dornavelt::testing
