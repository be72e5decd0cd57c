// The user dictionary's file layer on Windows.

#include <windows.h>
// windows.h first: aclapi.h and sddl.h need its types.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/unique_handle_win.h"
#include "protocol/utf.h"
#include "service/dictionary/user_dictionary_file.h"
#include "service/dictionary/user_dictionary_log.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

// Empty when `utf8` is not strict UTF-8 (a name no file can have).
std::wstring widen(std::string_view utf8) {
  std::wstring wide;
  if (!WideFromUtf8Strict(utf8, &wide)) wide.clear();
  return wide;
}

bool is_missing_error(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

constexpr DWORD kLinkOrDirectory =
    FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;

// Only a plain file with one name is ours to write: through a link (a
// reparse point or a second hard link) a write would land elsewhere.
bool is_single_regular_file(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & kLinkOrDirectory) == 0 &&
         info.nNumberOfLinks == 1;
}

class WindowsFile final : public UserDictionaryFile {
 public:
  explicit WindowsFile(HANDLE handle) : handle_(handle) {}

  bool size(uint64_t* bytes) override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_.get(), &size)) return false;
    *bytes = static_cast<uint64_t>(size.QuadPart);
    return true;
  }

  bool read_byte(uint64_t offset, char* byte) override {
    if (!seek(static_cast<LONGLONG>(offset), FILE_BEGIN)) return false;
    DWORD read = 0;
    return ::ReadFile(handle_.get(), byte, 1, &read, nullptr) && read == 1;
  }

  bool append(std::string_view data) override {
    if (!seek(0, FILE_END)) return false;
    while (!data.empty()) {
      DWORD chunk = data.size() > (1u << 30) ? (1u << 30)
                                             : static_cast<DWORD>(data.size());
      DWORD written = 0;
      if (!::WriteFile(handle_.get(), data.data(), chunk, &written, nullptr) ||
          written == 0) {
        return false;
      }
      data.remove_prefix(written);
    }
    return true;
  }

  bool flush() override { return ::FlushFileBuffers(handle_.get()) != 0; }

  bool truncate(uint64_t bytes) override {
    return seek(static_cast<LONGLONG>(bytes), FILE_BEGIN) &&
           ::SetEndOfFile(handle_.get());
  }

 private:
  bool seek(LONGLONG offset, DWORD method) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return ::SetFilePointerEx(handle_.get(), distance, nullptr, method) != 0;
  }

  UniqueFileHandle handle_;
};

// The SID of the account this process runs as, in string form.
bool current_user_sid(std::wstring* sid) {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return false;
  }
  UniqueHandle token(raw_token);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size,
                             &size)) {
    return false;
  }
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(
          reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return false;
  }
  *sid = text;
  ::LocalFree(text);
  return true;
}

// Creates the directory that holds the log. It usually sits under
// %PROGRAMDATA% (or the temporary-files directory), where every user may
// create files: an inherited ACL would let another account plant a link
// named like the log and have the service write through it. So the
// directory gets an ACL of its own: full control for the system, the
// administrators and the account that creates it, nothing for anyone else.
bool create_private_directory(const fs::path& path) {
  std::wstring user;
  if (!current_user_sid(&user)) return false;
  std::wstring sddl =
      L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
  const UniqueSecurityDescriptor descriptor =
      SecurityDescriptorFromSddl(sddl.c_str());
  if (!descriptor) return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  return ::CreateDirectoryW(path.c_str(), &attributes) ||
         ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// The lock file: byte 0 is the locked range; the compaction generation
// (little-endian, 8 bytes) lies outside it at offset 8, so that it can be
// read while another process holds the lock (a locked range cannot be read
// through other handles).
constexpr DWORD kGenerationOffset = 8;

// Whether an account may hold the log's directory: the system, the
// administrators, or the account this process runs as.
bool is_trusted_account(PSID sid, PSID self) {
  return sid != nullptr && ::IsValidSid(sid) &&
         (::IsWellKnownSid(sid, WinLocalSystemSid) ||
          ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
          (self != nullptr && ::EqualSid(sid, self)));
}

// Whether a directory that already exists is as private as the one
// create_private_directory makes: owned by a trusted account, and nobody
// else allowed anything (an ACE inherited from %PROGRAMDATA%, which lets
// every user in, counts as somebody else).
bool is_private_directory(const fs::path& path) {
  std::wstring user;
  if (!current_user_sid(&user)) return false;
  PSID self = nullptr;
  if (!::ConvertStringSidToSidW(user.c_str(), &self)) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  UniqueSecurityDescriptor descriptor;
  bool trusted = false;
  if (::GetNamedSecurityInfoW(
          path.c_str(), SE_FILE_OBJECT,
          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
          nullptr, &dacl, nullptr, descriptor.Receive()) == ERROR_SUCCESS &&
      is_trusted_account(owner, self) && dacl != nullptr) {
    trusted = true;
    for (DWORD i = 0; trusted && i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!::GetAce(dacl, i, &ace)) {
        trusted = false;
        break;
      }
      const auto* header = static_cast<ACE_HEADER*>(ace);
      if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
      trusted = header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                is_trusted_account(
                    &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, self);
    }
  }
  ::LocalFree(self);
  return trusted;
}

class WindowsDirectory final : public UserDictionaryDirectory {
 public:
  // `shared_place`: the directory sits where every user may create it
  // first (%PROGRAMDATA%), so an existing one is checked before use.
  explicit WindowsDirectory(fs::path path, bool shared_place = false)
      : path_(std::move(path)), shared_place_(shared_place) {}

  const fs::path& path() const override { return path_; }

  bool create() override {
    if (path_.empty()) return false;
    std::vector<fs::path> missing;
    for (fs::path p = path_; !p.empty();) {
      if (::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) break;
      if (!is_missing_error(::GetLastError())) return false;
      missing.push_back(p);
      fs::path parent = p.parent_path();
      if (parent == p) break;
      p = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      bool last = it + 1 == missing.rend();
      bool created = last ? create_private_directory(*it)
                          : ::CreateDirectoryW(it->c_str(), nullptr) ||
                                ::GetLastError() == ERROR_ALREADY_EXISTS;
      if (!created) return false;
    }
    // A junction here would redirect every file step.
    DWORD attributes = ::GetFileAttributesW(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return false;
    }
    if (shared_place_ && !checked_) {
      // Somebody else's folder in the shared place would let its owner
      // read and change the user's typing history.
      if (!missing.empty() || is_private_directory(path_)) {
        checked_ = true;
      } else {
        checked_ = replace_untrusted_directory();
      }
      return checked_;
    }
    return true;
  }

  FileStatus read_all(std::string_view name, std::string* contents) override {
    return read_from(name, 0, contents);
  }

  FileStatus read_from(std::string_view name, uint64_t offset,
                       std::string* contents) override {
    contents->clear();
    try {
      const FileStatus status = read_pieces(
          name, offset,
          [contents](std::string_view piece) { contents->append(piece); });
      if (status != FileStatus::Ok) contents->clear();
      return status;
    } catch (const std::length_error&) {
      contents->clear();
      return FileStatus::Failed;
    }
  }

  FileStatus read_pieces(
      std::string_view name, uint64_t offset,
      const std::function<void(std::string_view piece)>& consume) override {
    std::wstring path;
    if (!file(name, &path)) return FileStatus::Failed;
    UniqueFileHandle handle(
        ::CreateFileW(path.c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT |
                          FILE_FLAG_SEQUENTIAL_SCAN,
                      nullptr));
    if (!handle.valid()) {
      return is_missing_error(::GetLastError()) ? FileStatus::Missing
                                                : FileStatus::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & kLinkOrDirectory) != 0) {
      return FileStatus::Failed;
    }
    LARGE_INTEGER start;
    start.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(handle.get(), start, nullptr, FILE_BEGIN)) {
      return FileStatus::Failed;
    }
    try {
      std::vector<char> buffer(kUserDictionaryReadPieceBytes);
      for (;;) {
        DWORD read = 0;
        if (!::ReadFile(handle.get(), buffer.data(),
                        static_cast<DWORD>(buffer.size()), &read, nullptr)) {
          return FileStatus::Failed;
        }
        if (read == 0) return FileStatus::Ok;
        consume(std::string_view(buffer.data(), read));
      }
    } catch (const std::bad_alloc&) {
      return FileStatus::Failed;
    }
  }

  FileStatus file_size(std::string_view name, uint64_t* bytes) override {
    std::wstring path;
    if (!file(name, &path)) return FileStatus::Failed;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      return is_missing_error(::GetLastError()) ? FileStatus::Missing
                                                : FileStatus::Failed;
    }
    if ((data.dwFileAttributes & kLinkOrDirectory) != 0) {
      return FileStatus::Failed;
    }
    *bytes = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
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
    std::wstring path;
    if (!file(name, &path)) return false;
    return ::DeleteFileW(path.c_str()) || is_missing_error(::GetLastError());
  }

  bool rename(std::string_view from, std::string_view to) override {
    std::wstring source, target;
    if (!file(from, &source) || !file(to, &target)) return false;
    // Write-through: the call returns only once the move is on the disk.
    return ::MoveFileExW(source.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           0;
  }

  bool lock(std::chrono::milliseconds wait) override {
    if (!open_lock_file()) return false;
    const auto give_up = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      OVERLAPPED range{};
      if (::LockFileEx(lock_file_->get(),
                       LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                       1, 0, &range)) {
        return true;
      }
      DWORD error = ::GetLastError();
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
        return false;
      }
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
  }

  void unlock() override {
    if (!lock_file_) return;
    OVERLAPPED range{};
    (void)::UnlockFileEx(lock_file_->get(), 0, 1, 0, &range);
  }

  bool read_generation(uint64_t* generation) override {
    if (!open_lock_file()) return false;
    unsigned char bytes[8] = {};
    OVERLAPPED at{};
    at.Offset = kGenerationOffset;
    DWORD read = 0;
    if (!::ReadFile(lock_file_->get(), bytes, sizeof bytes, &read, &at)) {
      // Past the end: the lock file has never seen a compaction.
      if (::GetLastError() != ERROR_HANDLE_EOF) return false;
      read = 0;
    }
    if (read != sizeof bytes) std::fill(bytes, bytes + 8, 0);
    *generation = 0;
    for (int i = 7; i >= 0; --i) *generation = *generation << 8 | bytes[i];
    return true;
  }

  bool write_generation(uint64_t generation) override {
    if (!open_lock_file()) return false;
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
      bytes[i] = static_cast<unsigned char>(generation >> (8 * i));
    }
    OVERLAPPED at{};
    at.Offset = kGenerationOffset;
    DWORD written = 0;
    return ::WriteFile(lock_file_->get(), bytes, sizeof bytes, &written, &at) &&
           written == sizeof bytes;
  }

 private:
  bool file(std::string_view name, std::wstring* path) const {
    std::wstring leaf = widen(name);
    if (leaf.empty()) return false;
    *path = (path_ / leaf).wstring();
    return true;
  }

  std::unique_ptr<UserDictionaryFile> open_file(std::string_view name,
                                                bool truncate) {
    std::wstring path;
    if (!file(name, &path)) return nullptr;
    // Other processes may read the log but not write it meanwhile. The
    // reparse flag opens a link itself instead of its target, so that the
    // check below refuses it.
    HANDLE raw = ::CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr);
    if (raw == INVALID_HANDLE_VALUE) return nullptr;
    if (!is_single_regular_file(raw)) {
      ::CloseHandle(raw);
      return nullptr;
    }
    auto handle = std::make_unique<WindowsFile>(raw);
    if (truncate && !handle->truncate(0)) return nullptr;
    return handle;
  }

  // Moves an existing directory that is not private aside and creates a
  // fresh private one in its place, taking over the words of its log (or
  // .bak) as far as they parse. The moved folder stays for its owner.
  bool replace_untrusted_directory() {
    fs::path aside;
    for (int n = 1;; ++n) {
      aside = path_;
      aside += L".untrusted." + std::to_wstring(n);
      if (::GetFileAttributesW(aside.c_str()) == INVALID_FILE_ATTRIBUTES) break;
      if (n == 1000) return false;
    }
    if (!::MoveFileExW(path_.c_str(), aside.c_str(), 0)) return false;
    if (!create_private_directory(path_) || !is_private_directory(path_)) {
      return false;
    }
    WindowsDirectory old(aside);
    UserCounts counts;
    for (const char* name :
         {"user_dictionary.wal", "user_dictionary.wal.bak"}) {
      UserLogReplay replay(&counts);
      if (old.read_pieces(name, 0, [&replay](std::string_view piece) {
            replay.feed(piece);
          }) == FileStatus::Ok) {
        break;
      }
      counts.clear();
    }
    if (counts.empty()) return true;
    std::unique_ptr<UserDictionaryFile> log =
        open_file("user_dictionary.wal", /*truncate=*/true);
    return log && log->append(compact_user_dictionary_log(counts)) &&
           log->flush();
  }

  // Opened once and kept for the directory's life; every process opens it
  // sharing everything, since only the byte-range lock excludes.
  bool open_lock_file() {
    if (lock_file_) return true;
    std::wstring path;
    if (!file(kUserDictionaryLockName, &path)) return false;
    HANDLE raw = ::CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr);
    if (raw == INVALID_HANDLE_VALUE) return false;
    if (!is_single_regular_file(raw)) {
      ::CloseHandle(raw);
      return false;
    }
    lock_file_ = std::make_unique<UniqueFileHandle>(raw);
    return true;
  }

  fs::path path_;
  const bool shared_place_;
  bool checked_ = false;  // an existing directory has been found private
  std::unique_ptr<UniqueFileHandle> lock_file_;  // null until first needed
};

std::wstring environment_value(const wchar_t* name) {
  DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return std::wstring();
  value.resize(length);
  return value;
}

// The directory of the process-wide dictionary without the test override:
// %PROGRAMDATA%\TavioIME, or the temporary-files directory's.
fs::path shared_user_dictionary_directory() {
  std::wstring base = environment_value(L"PROGRAMDATA");
  if (base.empty()) {
    wchar_t temp[MAX_PATH + 1];
    DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    // Without any usable base the log has no place; an empty path makes every
    // recording fail instead of writing somewhere unexpected.
    if (length == 0 || length > MAX_PATH) return fs::path();
    base.assign(temp, length);
  }
  return fs::path(base) / L"TavioIME";
}

}  // namespace

fs::path default_user_dictionary_directory() {
  std::wstring overridden = environment_value(L"TAVIOIME_USER_DICTIONARY_DIR");
  if (!overridden.empty()) return fs::path(overridden);
  return shared_user_dictionary_directory();
}

std::unique_ptr<UserDictionaryDirectory> open_user_dictionary_directory(
    const fs::path& directory) {
  std::error_code error;
  fs::path absolute =
      directory.empty() ? directory : fs::absolute(directory, error);
  const fs::path& path = error ? directory : absolute;
  std::error_code shared_error;
  const fs::path shared = shared_user_dictionary_directory();
  const bool shared_place =
      !shared.empty() &&
      ::lstrcmpiW(fs::absolute(shared, shared_error).wstring().c_str(),
                  path.wstring().c_str()) == 0;
  return std::make_unique<WindowsDirectory>(path, shared_place);
}

}  // namespace TavioIME
