// Windows specifics of the file layer: where the log lives and the
// directory's own access list.

#include <windows.h>
// windows.h first: aclapi.h and sddl.h need its types.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <optional>
#include <string>

#include "service/dictionary/user_dictionary_file.h"
#include "testing/dictionary/user_dictionary_file_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable of the process for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, std::optional<std::wstring> value)
      : name_(name) {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    if (length > 0 && length < 32768) old_ = std::wstring(buffer, length);
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedVariable() {
    SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr);
  }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

fs::path temp_directory() {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  return fs::path(std::wstring(temp, length));
}

TEST(UserDictionaryWindowsTest, LogLivesUnderProgramData) {
  ScopedVariable override_dir(L"TAVIOIME_USER_DICTIONARY_DIR", std::nullopt);
  ScopedVariable program_data(L"PROGRAMDATA", L"C:\\ProgramData");
  EXPECT_EQ(default_user_dictionary_directory(),
            fs::path(L"C:\\ProgramData\\TavioIME"));
}

TEST(UserDictionaryWindowsTest, TemporaryDirectoryStandsInForProgramData) {
  ScopedVariable override_dir(L"TAVIOIME_USER_DICTIONARY_DIR", std::nullopt);
  for (std::optional<std::wstring> unset :
       {std::optional<std::wstring>(), std::optional<std::wstring>(L"")}) {
    ScopedVariable program_data(L"PROGRAMDATA", unset);
    EXPECT_EQ(default_user_dictionary_directory(),
              temp_directory() / L"TavioIME");
  }
}

TEST(UserDictionaryWindowsTest, TestOverrideWins) {
  ScopedVariable override_dir(L"TAVIOIME_USER_DICTIONARY_DIR", L"C:\\tests\\d");
  ScopedVariable program_data(L"PROGRAMDATA", L"C:\\ProgramData");
  EXPECT_EQ(default_user_dictionary_directory(), fs::path(L"C:\\tests\\d"));
}

TEST(UserDictionaryWindowsTest, DefaultDirectoryIsUsable) {
  // The real default of this prefix (its ProgramData), end to end.
  fs::path root = make_test_directory("win_default");
  ScopedVariable override_dir(L"TAVIOIME_USER_DICTIONARY_DIR", std::nullopt);
  ScopedVariable program_data(L"PROGRAMDATA", root.wstring());
  auto directory =
      open_user_dictionary_directory(default_user_dictionary_directory());
  ASSERT_TRUE(directory->create());
  auto log = directory->open_append("user_dictionary.wal");
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(log->append("a\tb\t1\n"));
  ASSERT_TRUE(log->flush());
  log.reset();
  EXPECT_EQ(read_file(root / L"TavioIME" / L"user_dictionary.wal"),
            "a\tb\t1\n");
  remove_test_directory(root);
}

// Nobody but the system, the administrators and the creating account may
// reach the log: under %PROGRAMDATA% every user could otherwise create files
// next to it. (Wine keeps only the entries it can map to file modes, so the
// test checks who is allowed, not the exact list.)
TEST(UserDictionaryWindowsTest, CreatedDirectoryAdmitsNoOtherAccount) {
  fs::path root = make_test_directory("win_acl");
  ASSERT_TRUE(open_user_dictionary_directory(root / L"TavioIME")->create());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  std::wstring path = (root / L"TavioIME").wstring();
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "a missing list admits everyone";

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char user_buffer[256];
  DWORD size = sizeof user_buffer;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user_buffer, size, &size));
  CloseHandle(token);
  PSID user = reinterpret_cast<TOKEN_USER*>(user_buffer)->User.Sid;
  unsigned char system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system, admins_size = sizeof admins;
  ASSERT_TRUE(
      CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size));
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins,
                                 &admins_size));

  bool user_allowed = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&header)));
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(sid, &text);
    EXPECT_TRUE(EqualSid(sid, user) || EqualSid(sid, system) ||
                EqualSid(sid, admins))
        << "also allowed: " << (text ? fs::path(text).string() : "?");
    LocalFree(text);
    user_allowed = user_allowed || EqualSid(sid, user);
  }
  EXPECT_TRUE(user_allowed) << "the creating account must keep its access";
  LocalFree(descriptor);
  remove_test_directory(root);
}

}  // namespace
}  // namespace TavioIME
