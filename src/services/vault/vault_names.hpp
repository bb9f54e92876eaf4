#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

namespace dornavelt::services::vault {

// The names that stood in the Vault when a batch began, read in one listing. A plan's copy ahead is only a guess, so
// a name placed or removed since costs time and never changes an answer; looking each slug up instead would wait
// behind every rename that places a skill in the Vault meanwhile. An unreadable Vault holds no names.
class VaultNames {
public:
    explicit VaultNames(const std::filesystem::path& vault);

    bool holds(const std::string& name) const { return names_.contains(name); }

private:
    std::unordered_set<std::string> names_;
};

}  // namespace dornavelt::services::vault
