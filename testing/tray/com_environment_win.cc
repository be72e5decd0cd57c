// The tray's Wine tests run on a thread in a single-threaded COM apartment,
// as the tray host's main thread does (WIC and the TSF objects need COM).

#include <gtest/gtest.h>
#include <objbase.h>

namespace {

class ComApartment final : public ::testing::Environment {
 public:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

const ::testing::Environment* const kComApartment =
    ::testing::AddGlobalTestEnvironment(new ComApartment);

}  // namespace
