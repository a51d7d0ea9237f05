#include "platform/AppLogger.h"

#include <gtest/gtest.h>

namespace {

// The shared launch log takes its folder from the home of its first use and keeps it for the
// whole process. Made before any test runs, it lives in the process-wide temporary home, which
// outlasts every test; first used inside a test, it would keep pointing into that test's home
// after the home is gone, and a later launch in the same process could not open its file.
class SharedLaunchLogFolder : public ::testing::Environment {
public:
    void SetUp() override { AppLogger::shared(); }
};

[[maybe_unused]] ::testing::Environment *const kSharedLaunchLogFolder =
    ::testing::AddGlobalTestEnvironment(new SharedLaunchLogFolder);

} // namespace
