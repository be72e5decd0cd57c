// Who may do what with the service's pipe, read back from a running service:
// clients read and write but cannot add instances, and a name someone else
// already serves makes the service refuse to start. (Wine does not enforce
// pipe access lists, so the masks themselves are compared.)

#include <windows.h>
// windows.h first: aclapi.h and sddl.h need its types.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "testing/host/service_test_support_win.h"

namespace TavioIME {
namespace {

constexpr DWORD kClientAccess = 0x0012019B;  // read/write, no new instances
constexpr DWORD kFullAccess = FILE_ALL_ACCESS;

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

std::wstring OwnUserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char buffer[256];
  DWORD size = 0;
  EXPECT_TRUE(
      GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  CloseHandle(token);
  return SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// Opens the pipe the way the client does, waiting while it is busy.
HANDLE OpenAsClient(const std::wstring& pipe) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    HANDLE handle = CreateFileW(
        pipe.c_str(), GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0,
        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle != INVALID_HANDLE_VALUE ||
        std::chrono::steady_clock::now() > give_up) {
      return handle;
    }
    Sleep(20);
  }
}

std::wstring ServiceProgram() { return TAVIO_SERVICE_EXE; }

TEST(PipeSecurityTest, ClientsMayReadAndWriteButNotAddInstances) {
  TestService service(ServiceProgram(), L"security");
  ASSERT_TRUE(service.Start());
  HANDLE pipe = OpenAsClient(service.pipe());
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();

  PSID owner = nullptr;
  PACL dacl = nullptr;
  PACL sacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(
      GetSecurityInfo(pipe, SE_KERNEL_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                          LABEL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, &sacl, &descriptor),
      static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring own = OwnUserSid();
  ASSERT_NE(owner, nullptr);
  // The service runs as this test's user here; installed, as LocalSystem.
  EXPECT_EQ(SidText(owner), own);

  ASSERT_NE(dacl, nullptr);
  std::map<std::wstring, DWORD> granted;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    granted[SidText(&allowed->SidStart)] |= allowed->Mask;
  }
  const std::map<std::wstring, DWORD> expected = {
      {L"S-1-5-18", kFullAccess},        // LocalSystem
      {own, kFullAccess},                // the service's own account
      {L"S-1-5-32-544", kClientAccess},  // administrators
      {L"S-1-5-19", kClientAccess},      // local service
      {L"S-1-5-4", kClientAccess},       // interactive users
      {L"S-1-15-2-1", kClientAccess},    // application packages
      {L"S-1-15-2-2", kClientAccess},    // restricted packages
  };
  EXPECT_EQ(granted, expected);
  for (const auto& [sid, mask] : granted) {
    if (sid == own || sid == L"S-1-5-18") continue;
    EXPECT_EQ(mask & FILE_CREATE_PIPE_INSTANCE, 0u)
        << std::string(sid.begin(), sid.end());
    EXPECT_EQ(mask & (FILE_GENERIC_READ | FILE_WRITE_DATA),
              static_cast<DWORD>(FILE_GENERIC_READ | FILE_WRITE_DATA));
  }

  // The low-integrity label stays, so sandboxed applications connect.
  bool low_label = false;
  if (sacl != nullptr) {
    for (DWORD i = 0; i < sacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(sacl, i, &ace)) continue;
      auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
      if (label->Header.AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE &&
          SidText(&label->SidStart) == L"S-1-16-4096" &&
          (label->Mask & SYSTEM_MANDATORY_LABEL_NO_WRITE_UP) != 0) {
        low_label = true;
      }
    }
  }
  EXPECT_TRUE(low_label);
  LocalFree(descriptor);
  CloseHandle(pipe);
}

TEST(PipeSecurityTest, NameAlreadyServedByAnotherProcessStopsTheService) {
  TestService service(ServiceProgram(), L"squatted");
  // The squatter is in place before the service starts.
  HANDLE squatter = CreateNamedPipeW(
      service.pipe().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
      PIPE_UNLIMITED_INSTANCES, 8192, 8192, 10, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(service.Start());
  const std::optional<DWORD> code = service.process().WaitForExit(60000);
  ASSERT_TRUE(code.has_value()) << "the service went on serving";
  EXPECT_EQ(*code, 1u);
  const std::string err = service.process().Stderr();
  EXPECT_NE(err.find("Error: "), std::string::npos) << err;
  EXPECT_NE(err.find("already in use"), std::string::npos) << err;
  CloseHandle(squatter);

  // Once the name is free the service starts as usual.
  ASSERT_TRUE(service.Start());
  HANDLE pipe = OpenAsClient(service.pipe());
  EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
}

}  // namespace
}  // namespace TavioIME
