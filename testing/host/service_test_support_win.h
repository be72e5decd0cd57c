#ifndef TAVIOIME_TESTING_HOST_SERVICE_TEST_SUPPORT_WIN_H_
#define TAVIOIME_TESTING_HOST_SERVICE_TEST_SUPPORT_WIN_H_

// A tavio_service.exe of the build running on a private pipe with a private
// user dictionary folder, for tests and benchmarks.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "protocol/utf.h"
#include "testing/client/child_process_win.h"
#include "testing/host/raw_pipe_client_win.h"

namespace TavioIME {

inline constexpr std::string_view kTestListeningLine = kListeningLine;

// A pipe path no other test process uses, nor a program that a former test
// process of the same id left running.
inline std::wstring UniqueTestPipeName(const wchar_t* purpose) {
  return UniquePipeName(purpose);
}

inline std::string NarrowAscii(const std::wstring& text) {
  return Utf8FromWide(text);
}

class TestService {
 public:
  // `program` is the Windows path of the service executable.
  explicit TestService(std::wstring program, const wchar_t* purpose = L"svc")
      : program_(std::move(program)), pipe_(UniqueTestPipeName(purpose)) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    dictionary_dir_ = std::filesystem::path(temp) /
                      (L"tavio-test-" + pipe_.substr(pipe_.rfind(L'\\') + 1));
    std::error_code ignored;
    std::filesystem::remove_all(dictionary_dir_, ignored);
    std::filesystem::create_directories(dictionary_dir_, ignored);
  }
  ~TestService() {
    process_->Kill();
    std::error_code ignored;
    std::filesystem::remove_all(dictionary_dir_, ignored);
  }

  // Starts the service (again: a process that still runs is killed first)
  // and waits for its listening line; the warm-up builds every dictionary
  // first, which takes a while under Wine.
  bool Start(std::vector<std::wstring> arguments = {},
             ChildProcess::EnvironmentChanges changes = {}) {
    changes.try_emplace(L"TAVIOIME_TEST_PIPE_NAME", pipe_);
    changes.try_emplace(L"TAVIOIME_USER_DICTIONARY_DIR",
                        dictionary_dir_.wstring());
    process_ = std::make_unique<ChildProcess>();
    if (!process_->Start(program_, arguments, changes)) return false;
    return process_->WaitForStdout("\n", 180000);
  }

  const std::wstring& pipe() const { return pipe_; }
  const std::filesystem::path& dictionary_dir() const {
    return dictionary_dir_;
  }
  ChildProcess& process() { return *process_; }

  RawPipeClient Connect() {
    RawPipeClient client;
    client.ConnectWithin(pipe_, 10000);
    return client;
  }

 private:
  std::wstring program_;
  std::wstring pipe_;
  std::filesystem::path dictionary_dir_;
  std::unique_ptr<ChildProcess> process_ = std::make_unique<ChildProcess>();
};

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_HOST_SERVICE_TEST_SUPPORT_WIN_H_
