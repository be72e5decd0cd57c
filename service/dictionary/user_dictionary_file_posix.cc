// The user dictionary's file layer on POSIX systems (the native build).

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "service/dictionary/user_dictionary_file.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int fsync_retrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

// A rename or a new file is only durable once its directory is: without
// this a power loss may bring back the old name.
bool sync_directory(const fs::path& directory) {
  int fd = open_retrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int result = fsync_retrying(fd);
  // Some file systems cannot sync a directory at all (EINVAL); there is
  // nothing more to do on them.
  bool ok = result == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

// Only a plain file with one name is ours to write: a second link could make
// a write land in a file elsewhere.
bool is_single_regular_file(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

class PosixFile final : public UserDictionaryFile {
 public:
  PosixFile(int fd, fs::path directory, bool created)
      : fd_(fd), directory_(std::move(directory)), created_(created) {}
  ~PosixFile() override { ::close(fd_); }

  bool size(uint64_t* bytes) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    *bytes = static_cast<uint64_t>(st.st_size);
    return true;
  }

  bool read_byte(uint64_t offset, char* byte) override {
    ssize_t n;
    do {
      n = ::pread(fd_, byte, 1, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n == 1;
  }

  bool append(std::string_view data) override {
    // The descriptor is in append mode, so every write lands at the end.
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool flush() override {
    if (fsync_retrying(fd_) != 0) return false;
    if (created_ && !directory_synced_) {
      if (!sync_directory(directory_)) return false;
      directory_synced_ = true;
    }
    return true;
  }

  bool truncate(uint64_t bytes) override {
    int result;
    do {
      result = ::ftruncate(fd_, static_cast<off_t>(bytes));
    } while (result != 0 && errno == EINTR);
    return result == 0;
  }

 private:
  int fd_;
  fs::path directory_;
  bool created_;
  bool directory_synced_ = false;
};

// Offset of the compaction generation in the lock file (little-endian,
// 8 bytes); the bytes before it are unused.
constexpr off_t kGenerationOffset = 8;

class PosixDirectory final : public UserDictionaryDirectory {
 public:
  explicit PosixDirectory(fs::path path) : path_(std::move(path)) {}
  ~PosixDirectory() override {
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

  const fs::path& path() const override { return path_; }

  bool create() override {
    std::vector<fs::path> missing;
    for (fs::path p = path_; !p.empty();) {
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0) break;
      if (errno != ENOENT) return false;
      missing.push_back(p);
      fs::path parent = p.parent_path();
      if (parent == p) break;
      p = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
      fs::path parent = it->parent_path();
      if (!sync_directory(parent.empty() ? fs::path(".") : parent)) {
        return false;
      }
    }
    // The directory may sit in a shared place such as the temporary-files
    // directory: only a real directory of our own is trusted with the log,
    // never a link or somebody else's directory planted there.
    struct stat st;
    return ::lstat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
  }

  FileStatus read_all(std::string_view name, std::string* contents) override {
    // Anything but a regular file fails, which loading takes like a missing
    // log (it goes on with the .bak, or starts empty).
    int fd = open_regular_for_reading(name);
    if (fd < 0)
      return fd == kMissing ? FileStatus::Missing : FileStatus::Failed;
    FileStatus status = read_whole(fd, contents);
    ::close(fd);
    return status;
  }

  FileStatus file_size(std::string_view name, uint64_t* bytes) override {
    struct stat st;
    if (::lstat(file(name).c_str(), &st) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? FileStatus::Missing
                                                 : FileStatus::Failed;
    }
    if (!S_ISREG(st.st_mode)) return FileStatus::Failed;
    *bytes = static_cast<uint64_t>(st.st_size);
    return FileStatus::Ok;
  }

  std::unique_ptr<UserDictionaryFile> open_append(
      std::string_view name) override {
    return open_file(name, /*truncate=*/false);
  }

  std::unique_ptr<UserDictionaryFile> open_truncated(
      std::string_view name) override {
    return open_file(name, /*truncate=*/true);
  }

  bool remove(std::string_view name) override {
    return ::unlink(file(name).c_str()) == 0 || errno == ENOENT;
  }

  bool rename(std::string_view from, std::string_view to) override {
    if (::rename(file(from).c_str(), file(to).c_str()) != 0) return false;
    return sync_directory(path_);
  }

  FileStatus read_from(std::string_view name, uint64_t offset,
                       std::string* contents) override {
    int fd = open_regular_for_reading(name);
    if (fd < 0)
      return fd == kMissing ? FileStatus::Missing : FileStatus::Failed;
    FileStatus status = FileStatus::Failed;
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) {
      status = read_whole(fd, contents);
    }
    ::close(fd);
    return status;
  }

  FileStatus read_pieces(
      std::string_view name, uint64_t offset,
      const std::function<void(std::string_view piece)>& consume) override {
    int fd = open_regular_for_reading(name);
    if (fd < 0)
      return fd == kMissing ? FileStatus::Missing : FileStatus::Failed;
    FileStatus status = FileStatus::Failed;
    if (is_single_regular_file(fd) &&
        ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) {
      try {
        std::vector<char> buffer(kUserDictionaryReadPieceBytes);
        for (;;) {
          ssize_t n = ::read(fd, buffer.data(), buffer.size());
          if (n < 0) {
            if (errno == EINTR) continue;
            break;
          }
          if (n == 0) {
            status = FileStatus::Ok;
            break;
          }
          consume(std::string_view(buffer.data(), static_cast<size_t>(n)));
        }
      } catch (const std::bad_alloc&) {
        status = FileStatus::Failed;
      }
    }
    ::close(fd);
    return status;
  }

  // flock, not fcntl record locks: a flock lock belongs to the open file
  // description, so two directories in one process exclude each other too,
  // and closing some other descriptor of the file does not drop it.
  bool lock(std::chrono::milliseconds wait) override {
    if (!open_lock_file()) return false;
    const auto give_up = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return false;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
  }

  void unlock() override {
    if (lock_fd_ >= 0) (void)::flock(lock_fd_, LOCK_UN);
  }

  bool read_generation(uint64_t* generation) override {
    if (!open_lock_file()) return false;
    unsigned char bytes[8] = {};
    ssize_t n;
    do {
      n = ::pread(lock_fd_, bytes, sizeof bytes, kGenerationOffset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    // A lock file shorter than that has never seen a compaction.
    if (n != static_cast<ssize_t>(sizeof bytes)) std::memset(bytes, 0, 8);
    *generation = 0;
    for (int i = 7; i >= 0; --i) *generation = *generation << 8 | bytes[i];
    return true;
  }

  bool write_generation(uint64_t generation) override {
    if (!open_lock_file()) return false;
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
      bytes[i] = static_cast<unsigned char>(generation >> (8 * i));
    ssize_t n;
    do {
      n = ::pwrite(lock_fd_, bytes, sizeof bytes, kGenerationOffset);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof bytes);
  }

 private:
  fs::path file(std::string_view name) const { return path_ / fs::path(name); }

  static constexpr int kMissing = -1;
  static constexpr int kFailed = -2;

  // Opens a file for reading without ever blocking in open(): a FIFO or a
  // device planted under the log's name would otherwise hang the caller
  // (the service at start-up) for ever. Anything but a regular file counts
  // as unusable. Returns the descriptor, kMissing or kFailed.
  int open_regular_for_reading(std::string_view name) const {
    int fd = open_retrying(file(name).c_str(),
                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      return errno == ENOENT || errno == ENOTDIR ? kMissing : kFailed;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return kFailed;
    }
    // Regular files ignore O_NONBLOCK, but clear it so reads stay plain.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return kFailed;
    }
    return fd;
  }

  static FileStatus read_whole(int fd, std::string* contents) {
    if (!is_single_regular_file(fd)) return FileStatus::Failed;
    try {
      contents->clear();
      struct stat st;
      if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        contents->reserve(static_cast<size_t>(st.st_size));
      }
      char buffer[65536];
      for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
          if (errno == EINTR) continue;
          return FileStatus::Failed;
        }
        if (n == 0) return FileStatus::Ok;
        contents->append(buffer, static_cast<size_t>(n));
      }
    } catch (const std::bad_alloc&) {
      return FileStatus::Failed;
    } catch (const std::length_error&) {
      return FileStatus::Failed;
    }
  }

  std::unique_ptr<UserDictionaryFile> open_file(std::string_view name,
                                                bool truncate) {
    fs::path path = file(name);
    // Non-blocking, so that a FIFO planted under the name cannot hang the
    // open; the check below refuses it.
    const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = open_retrying(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
    bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open_retrying(path.c_str(), flags);
    if (fd < 0) return nullptr;
    int status_flags = ::fcntl(fd, F_GETFL);
    if (!is_single_regular_file(fd) || status_flags < 0 ||
        ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
      ::close(fd);
      return nullptr;
    }
    auto handle = std::make_unique<PosixFile>(fd, path_, created);
    if (truncate && !created && !handle->truncate(0)) return nullptr;
    return handle;
  }

  // Opened once and kept: the lock is taken and released on it many times.
  bool open_lock_file() {
    if (lock_fd_ >= 0) return true;
    fs::path path = file(kUserDictionaryLockName);
    // No O_APPEND: the generation is written at its offset.
    int fd = open_retrying(
        path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
        0600);
    if (fd < 0) return false;
    if (!is_single_regular_file(fd)) {
      ::close(fd);
      return false;
    }
    lock_fd_ = fd;
    return true;
  }

  fs::path path_;
  int lock_fd_ = -1;
};

fs::path environment_path(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? fs::path(value) : fs::path();
}

}  // namespace

fs::path default_user_dictionary_directory() {
  fs::path overridden = environment_path(kUserDictionaryDirVariable);
  if (!overridden.empty()) return overridden;
  fs::path base = environment_path("PROGRAMDATA");
  if (base.empty()) {
    std::error_code error;
    base = fs::temp_directory_path(error);
    if (error || base.empty()) base = "/tmp";
  }
  return base / "TavioIME";
}

std::unique_ptr<UserDictionaryDirectory> open_user_dictionary_directory(
    const fs::path& directory) {
  // Fixed once: a later change of the working directory must not move the
  // log.
  std::error_code error;
  fs::path absolute = fs::absolute(directory, error);
  return std::make_unique<PosixDirectory>(error ? directory : absolute);
}

}  // namespace TavioIME
