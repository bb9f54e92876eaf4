/*
 * Lists a folder once into a set of names; a listing error ends the read quietly and keeps the
 * names gathered so far.
 */
#include "services/vault/vault_names.hpp"

#include <system_error>

namespace dornavelt::services::vault {

VaultNames::VaultNames(const std::filesystem::path& vault) {
    std::error_code ec;
    std::filesystem::directory_iterator it(vault, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        names_.insert(it->path().filename().native());
    }
}

}  // namespace dornavelt::services::vault
