#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/deployments/manifest.hpp"
#include "util/file_identity.hpp"
#include "util/shared_texts.hpp"

namespace dornavelt::services::deployments {

// What the deployment states tell of a manifest's items, in manifest order, as load_manifest reads them: skill id,
// slug, checksum, date and owners, and the target the manifest names. A manifest that is missing, damaged or cannot
// be read has no items. Its texts live in a store shared with other digests, which each digest keeps alive: the same
// skills deployed to many targets are kept once.
class ManifestDigest {
public:
    size_t size() const { return identities_ ? identities_->size() : 0; }
    std::string_view skill_id(size_t item) const;
    std::string_view slug(size_t item) const;
    std::string_view checksum(size_t item) const;
    std::string_view deployed_at(size_t item) const;
    // The ids of the item's owners of `kind`, in the owners' order, into `ids` (cleared first, so that one vector
    // serves many items).
    void owner_ids(size_t item, ManifestOwnerKind kind, std::vector<std::string_view>& ids) const;
    // Whether the manifest is the target's own: it names that target, or none (as load_manifest reads it).
    bool names_target(std::string_view target_id) const { return target_id_.empty() || target_id_ == target_id; }

private:
    friend class ManifestCache;
    using Identities = std::vector<SharedTexts::Kept>;
    // Items placed alike (one date, the same owners) from `first` on, up to the next run's first.
    struct PlacementRun {
        size_t first = 0;
        SharedTexts::Kept placement;
    };
    SharedTexts::Kept placement(size_t item) const;

    std::string target_id_;  // as the manifest names it
    std::shared_ptr<const SharedTexts> texts_;
    // Skill id, slug and checksum of each item; one list for the digests whose items name the same skills in the
    // same order, as the targets that one loadout was synced to have.
    std::shared_ptr<const Identities> identities_;
    // Date and owners: a run keeps them for many items, as a sync places all its items alike.
    std::vector<PlacementRun> placements_;
};

// The digests of the targets' manifests, each kept by the manifest file's identity and read and parsed again only once
// that changed, so that every digest is the one a fresh read would give. What was read in the same clock tick as the
// file's last change is not kept. Safe to use from several threads.
class ManifestCache {
public:
    // The digest of the manifest of the target folder as it stands now.
    std::shared_ptr<const ManifestDigest> digest(const std::filesystem::path& target_path);
    // Forgets the manifests of every target folder but those given.
    void keep_only(const std::vector<std::filesystem::path>& target_paths);
    // What the store of the kept digests' texts takes, in bytes.
    size_t text_bytes();

private:
    struct Kept {
        FileIdentity identity;
        std::shared_ptr<const ManifestDigest> digest;
    };
    std::shared_ptr<const ManifestDigest> kept_for(const std::string& key, const FileIdentity& identity);
    void forget(const std::string& key);
    // The digest of the manifest's items in the present store; the lock held.
    std::shared_ptr<const ManifestDigest> pack(const DeploymentManifest& manifest);
    // The identities of a kept digest in `store` equal to `identities`, else those; the lock held.
    std::shared_ptr<const ManifestDigest::Identities> shared_alike(ManifestDigest::Identities identities,
                                                                   const SharedTexts* store) const;
    // Moves every kept digest to a fresh store once texts no digest holds any more fill the present one; the lock
    // held.
    void renew_store_if_worn();

    std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;  // by the target folder's path
    std::shared_ptr<SharedTexts> texts_ = std::make_shared<SharedTexts>();
    size_t renewed_bytes_ = 0;  // the store's size when it was last renewed
};

}  // namespace dornavelt::services::deployments
