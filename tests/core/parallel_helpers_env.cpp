// Every core test runs with parallel helpers, as the program's executor holds them, so that the services read and
// copy side by side as they do in the program.

#include <gtest/gtest.h>

#include <optional>

#include "util/parallel.hpp"

namespace dornavelt {
namespace {

class WithParallelHelpers final : public ::testing::Environment {
public:
    void SetUp() override { helpers_.emplace(); }
    void TearDown() override { helpers_.reset(); }

private:
    std::optional<ParallelHelpers> helpers_;
};

[[maybe_unused]] ::testing::Environment* const kHelpers =
    ::testing::AddGlobalTestEnvironment(new WithParallelHelpers);

}  // namespace
}  // namespace dornavelt
