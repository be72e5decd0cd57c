/*
 * Gives a test its own empty directory, deletes it afterwards, and moves whole files between disk
 * and strings. Contents pass through in binary mode, so a comparison of strings is a comparison of
 * the exact bytes on disk.
 */
#ifndef TAVIOIME_TESTING_DICTIONARY_USER_DICTIONARY_FILE_TEST_UTIL_H_
#define TAVIOIME_TESTING_DICTIONARY_USER_DICTIONARY_FILE_TEST_UTIL_H_

// Scratch directories and whole-file helpers for the user dictionary's tests.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace TavioIME {

// A new empty directory under the temporary-files directory.
inline std::filesystem::path make_test_directory(std::string_view tag) {
  // The serial keeps names apart within one process; the random number does so between processes
  // running at once.
  static std::atomic<unsigned> serial{0};
  std::random_device random;
  std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("tavio_user_dictionary_" + std::string(tag) + "_" +
       std::to_string(random()) + "_" + std::to_string(serial++));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

inline void remove_test_directory(const std::filesystem::path& path) {
  // With an error_code the removal does not throw, so a failed cleanup leaves files behind without
  // ending the test.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  // A file that cannot be opened gives an empty string, just like an empty file.
  contents << in.rdbuf();
  return contents.str();
}

inline void write_file(const std::filesystem::path& path,
                       std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_DICTIONARY_USER_DICTIONARY_FILE_TEST_UTIL_H_
