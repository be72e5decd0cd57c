// The log's folder under %PROGRAMDATA%, where any user may create it first:
// a folder somebody else made (or left open to others) is moved aside and a
// private one takes its place, with the words that parse; a private folder
// and a folder given explicitly are used as they are.

#include <windows.h>
// windows.h first: aclapi.h and sddl.h need its types.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "service/dictionary/user_dictionary_file.h"
#include "testing/dictionary/user_dictionary_file_test_util.h"
#include "testing/dictionary/user_dictionary_pairs_test_util.h"

namespace TavioIME {
namespace {

namespace fs = std::filesystem;

// Every trustee allowed something on the folder, in SDDL form.
std::vector<std::wstring> AllowedTrustees(const fs::path& path) {
  std::vector<std::wstring> trustees;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return {L"(unreadable)"};
  }
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                               &text)) {
      trustees.push_back(text);
      LocalFree(text);
    }
  }
  LocalFree(descriptor);
  return trustees;
}

std::wstring OwnUserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  unsigned char buffer[256];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid,
                         &text);
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

int EntriesStartingWith(const fs::path& directory, const std::wstring& start) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    count += entry.path().filename().wstring().rfind(start, 0) == 0;
  }
  return count;
}

class UserDictionaryFolderTest : public ::testing::Test {
 protected:
  UserDictionaryFolderTest() : base_(make_test_directory("programdata")) {
    wchar_t saved[MAX_PATH + 1] = {};
    had_programdata_ =
        GetEnvironmentVariableW(L"PROGRAMDATA", saved, MAX_PATH + 1) != 0;
    saved_programdata_ = saved;
    SetEnvironmentVariableW(L"PROGRAMDATA", base_.c_str());
    SetEnvironmentVariableW(L"TAVIOIME_USER_DICTIONARY_DIR", nullptr);
  }
  ~UserDictionaryFolderTest() override {
    SetEnvironmentVariableW(L"PROGRAMDATA", had_programdata_
                                                ? saved_programdata_.c_str()
                                                : nullptr);
    remove_test_directory(base_);
  }

  fs::path folder() const { return base_ / L"TavioIME"; }

  // Only the system, the administrators and this user may do anything.
  void ExpectPrivate(const fs::path& path) {
    const std::wstring own = OwnUserSid();
    for (const std::wstring& trustee : AllowedTrustees(path)) {
      EXPECT_TRUE(trustee == L"S-1-5-18" || trustee == L"S-1-5-32-544" ||
                  trustee == own)
          << std::string(trustee.begin(), trustee.end());
    }
  }

  fs::path base_;
  bool had_programdata_ = false;
  std::wstring saved_programdata_;
};

TEST_F(UserDictionaryFolderTest, FolderOpenToOthersIsReplacedKeepingItsWords) {
  // Made first by somebody else, with the default (inherited) access.
  ASSERT_TRUE(CreateDirectoryW(folder().c_str(), nullptr));
  write_file(folder() / "user_dictionary.wal",
             "かんじ\t漢字\t3\nnot a record\nはし\t橋\t1\n");
  ASSERT_EQ(default_user_dictionary_directory(), folder());

  auto directory = open_user_dictionary_directory(folder());
  ASSERT_TRUE(directory->create());
  ExpectPrivate(folder());
  EXPECT_EQ(EntriesStartingWith(base_, L"TavioIME.untrusted."), 1);
  EXPECT_EQ(replayed(read_file(folder() / "user_dictionary.wal")),
            (Pairs{{{"かんじ", "漢字"}, 3}, {{"はし", "橋"}, 1}}));
  // Checked once: later steps use the new folder as it is.
  ASSERT_TRUE(directory->create());
  EXPECT_EQ(EntriesStartingWith(base_, L"TavioIME.untrusted."), 1);
}

TEST_F(UserDictionaryFolderTest, PrivateFolderIsUsedAsItIs) {
  ASSERT_TRUE(open_user_dictionary_directory(folder())->create());
  ExpectPrivate(folder());
  write_file(folder() / "user_dictionary.wal", "かんじ\t漢字\t1\n");
  // Another process (or a restart) finds the folder it made.
  ASSERT_TRUE(open_user_dictionary_directory(folder())->create());
  EXPECT_EQ(EntriesStartingWith(base_, L"TavioIME.untrusted."), 0);
  EXPECT_EQ(read_file(folder() / "user_dictionary.wal"), "かんじ\t漢字\t1\n");
}

TEST_F(UserDictionaryFolderTest, FolderGivenExplicitlyIsNotMoved) {
  const fs::path own = base_ / L"elsewhere";
  ASSERT_TRUE(CreateDirectoryW(own.c_str(), nullptr));
  ASSERT_TRUE(open_user_dictionary_directory(own)->create());
  EXPECT_EQ(EntriesStartingWith(base_, L"elsewhere.untrusted."), 0);
}

}  // namespace
}  // namespace TavioIME
