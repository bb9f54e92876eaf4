/*
 * Answers what a target's manifest holds from a packed digest, and reads the file again only when
 * its identity has changed. Item texts go into one store shared by the digests, so equal texts,
 * and whole equal lists of items, are held once. The mutex guards the kept digests and the store
 * but is not held while a file is read; kept_for and forget take it themselves, whereas pack,
 * shared_alike and renew_store_if_worn rely on the caller holding it. Texts of replaced digests
 * pile up in the store until it is rebuilt from the kept ones.
 */
#include "services/deployments/manifest_cache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "util/text_file.hpp"

namespace dornavelt::services::deployments {
namespace {

// Texts that no kept digest holds any more may fill the store up to its size when last renewed, and this much more.
constexpr size_t kStoreSlack = 1 << 20;

// Several texts packed into one: each as its size's bytes, then its bytes.
void pack_text(std::string& into, std::string_view text) {
    // The size goes in as raw bytes in the machine's own form, so packed texts are for use within
    // the process. It also keeps boundaries apart: "ab", "c" and "a", "bc" pack differently.
    const size_t size = text.size();
    into.append(reinterpret_cast<const char*>(&size), sizeof size);
    into.append(text);
}

// Reads packed texts back, in their order.
class Unpacker {
public:
    // Views the packed text without copying it, so that text must outlive the unpacker and the
    // views it returns.
    explicit Unpacker(std::string_view packed) : rest_(packed) {}
    bool done() const { return rest_.empty(); }
    std::string_view next() {
        // Copied out because a size may start at any offset, without the alignment a size_t needs.
        // Call this only while done() is false: it reads a size without checking that one is left.
        size_t size = 0;
        std::memcpy(&size, rest_.data(), sizeof size);
        const std::string_view text = rest_.substr(sizeof size, size);
        rest_.remove_prefix(sizeof size + size);
        return text;
    }

private:
    std::string_view rest_;
};

// An owner packs as one letter for its kind, then its id.
constexpr char kind_letter(ManifestOwnerKind kind) { return kind == ManifestOwnerKind::Skill ? 's' : 'l'; }

std::string_view nth(SharedTexts::Kept packed, int n) {
    Unpacker texts(packed.view());
    for (int i = 0; i < n; ++i) texts.next();
    return texts.next();
}

std::shared_ptr<const ManifestDigest> no_items() { return std::make_shared<const ManifestDigest>(); }

}  // namespace

// The numbers here and below follow the order in which pack() writes the texts; a change there
// must be made here too.
std::string_view ManifestDigest::skill_id(size_t item) const { return nth((*identities_)[item], 0); }
std::string_view ManifestDigest::slug(size_t item) const { return nth((*identities_)[item], 1); }
std::string_view ManifestDigest::checksum(size_t item) const { return nth((*identities_)[item], 2); }
std::string_view ManifestDigest::deployed_at(size_t item) const { return nth(placement(item), 0); }

// Neighbouring items with equal placements share one run. With runs starting at 0 and 5, item 6
// lies past both starts and the step back gives the run at 5; item 4 gives the run at 0. The item
// must exist, as an empty digest has no run to step back to.
SharedTexts::Kept ManifestDigest::placement(size_t item) const {
    const auto after = std::upper_bound(placements_.begin(), placements_.end(), item,
                                        [](size_t i, const PlacementRun& run) { return i < run.first; });
    return std::prev(after)->placement;
}

void ManifestDigest::owner_ids(size_t item, ManifestOwnerKind kind, std::vector<std::string_view>& ids) const {
    ids.clear();
    Unpacker texts(placement(item).view());
    texts.next();  // the date
    while (!texts.done()) {
        const std::string_view owner = texts.next();
        // The first character exists for every owner, even one with an empty id, because pack()
        // puts the kind's letter in front.
        if (owner.front() == kind_letter(kind)) ids.push_back(owner.substr(1));
    }
}

std::shared_ptr<const ManifestDigest> ManifestCache::digest(const std::filesystem::path& target_path) {
    const std::string& key = target_path.native();
    // Taken before the file is looked at: a change after it gives another identity unless it came in the same tick.
    const int64_t looked_at = change_clock_ns();
    // Identity and text come from this one descriptor, so they belong to the same file even if a
    // save renames a new manifest into place meanwhile.
    const UniqueFd fd = open_manifest(target_path);
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Dropped, so that a digest of the earlier file is not kept for a manifest that can no
        // longer be read.
        forget(key);
        return no_items();
    }
    const FileIdentity identity = identity_of(st);
    if (auto kept = kept_for(key, identity)) return kept;

    auto text = read_text_fd(fd.get());
    if (!text) {
        forget(key);
        return no_items();
    }
    const auto manifest = manifest_from_text(*text);
    std::lock_guard lock(mutex_);
    // A text that is not a manifest packs as one without items, and can be kept like any other,
    // which spares reading a damaged file again until it changes.
    auto digest = pack(manifest ? *manifest : DeploymentManifest{});
    if (settled_before(identity, looked_at)) {
        kept_.insert_or_assign(key, Kept{identity, digest});
    } else {
        // Too recent to trust the identity: another write in the same tick could leave it
        // unchanged. The caller still gets this digest, but the next call reads the file again.
        kept_.erase(key);
    }
    renew_store_if_worn();
    return digest;
}

void ManifestCache::keep_only(const std::vector<std::filesystem::path>& target_paths) {
    std::lock_guard lock(mutex_);
    std::unordered_map<std::string, Kept> still;
    for (const std::filesystem::path& path : target_paths) {
        auto found = kept_.find(path.native());
        // The map's key is const and so is copied, not moved. A path listed twice therefore finds
        // its entry again, and the insert leaves the first one in place.
        if (found != kept_.end()) still.insert(std::move(*found));
    }
    kept_ = std::move(still);
}

size_t ManifestCache::text_bytes() {
    std::lock_guard lock(mutex_);
    return texts_->bytes();
}

std::shared_ptr<const ManifestDigest> ManifestCache::kept_for(const std::string& key, const FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(key);
    if (found == kept_.end() || found->second.identity != identity) return nullptr;
    return found->second.digest;
}

void ManifestCache::forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    kept_.erase(key);
}

std::shared_ptr<const ManifestDigest> ManifestCache::pack(const DeploymentManifest& manifest) {
    const std::vector<ManifestItem>& items = manifest.items;
    auto digest = std::make_shared<ManifestDigest>();
    digest->target_id_ = manifest.target_id;
    // The digest shares ownership of the store its texts lie in, so one still in a caller's hands
    // stays readable after the cache has moved to a new store.
    digest->texts_ = texts_;
    ManifestDigest::Identities identities;
    identities.reserve(items.size());
    std::string identity;
    std::string placement;
    // Each item gives two texts: id, slug and checksum in one, date and owners in the other.
    // Targets that hold the same skills can then share the first even where the second differs.
    for (const ManifestItem& item : items) {
        identity.clear();
        pack_text(identity, item.skill_id);
        pack_text(identity, item.slug);
        pack_text(identity, item.checksum);
        identities.push_back(texts_->keep(identity));
        placement.clear();
        pack_text(placement, item.deployed_at);
        for (const ManifestOwner& owner : item.owners) pack_text(placement, kind_letter(owner.kind) + owner.id);
        const SharedTexts::Kept kept = texts_->keep(placement);
        // Compared with the previous item's placement only, so equal placements further apart
        // start separate runs. The identity was pushed just above, which makes size() - 1 this
        // item's index.
        if (digest->placements_.empty() || digest->placements_.back().placement != kept) {
            digest->placements_.push_back({identities.size() - 1, kept});
        }
    }
    digest->identities_ = shared_alike(std::move(identities), texts_.get());
    return digest;
}

std::shared_ptr<const ManifestDigest::Identities> ManifestCache::shared_alike(ManifestDigest::Identities identities,
                                                                              const SharedTexts* store) const {
    // Kept texts are one copy each, so equal lists hold the same places.
    for (const auto& [key, kept] : kept_) {
        // The store is compared first, because during a renewal some kept digests still point into
        // the old one, where equal texts have other places.
        if (kept.digest->texts_.get() == store && kept.digest->identities_ && *kept.digest->identities_ == identities) {
            return kept.digest->identities_;
        }
    }
    return std::make_shared<const ManifestDigest::Identities>(std::move(identities));
}

void ManifestCache::renew_store_if_worn() {
    // After a renewal that left 3 MiB, the next comes once the store exceeds 7 MiB: twice 3, plus
    // the slack of 1.
    if (texts_->bytes() <= 2 * renewed_bytes_ + kStoreSlack) return;
    auto fresh = std::make_shared<SharedTexts>();
    for (auto& [key, kept] : kept_) {
        const ManifestDigest& old = *kept.digest;
        // Kept digests are replaced rather than changed, since callers may be reading the old ones
        // without the lock.
        auto moved = std::make_shared<ManifestDigest>();
        moved->target_id_ = old.target_id_;
        moved->texts_ = fresh;
        ManifestDigest::Identities identities;
        identities.reserve(old.size());
        for (size_t i = 0; i < old.size(); ++i) identities.push_back(fresh->keep((*old.identities_)[i].view()));
        moved->identities_ = shared_alike(std::move(identities), fresh.get());
        for (const ManifestDigest::PlacementRun& run : old.placements_) {
            // The items keep their order, so each run's first index still holds.
            moved->placements_.push_back({run.first, fresh->keep(run.placement.view())});
        }
        kept.digest = std::move(moved);
    }
    texts_ = std::move(fresh);
    // Measured after the copy, when the store holds only texts of kept digests; this sets the next
    // limit.
    renewed_bytes_ = texts_->bytes();
}

}  // namespace dornavelt::services::deployments
