#pragma once

// What proves that an entry in a target is a placement this program made: for a link, its text, with the identity of
// the link it made; for a copy, the identity of the folder it renamed into place. The proofs live in the program's
// database, per target and slug, written with the run's history row and dropped once the placement is released. The
// manifest in the target is only the published view: an item counts as the program's placement when what stands at
// its place matches its proof. A link's text cannot change while the link stays: the one it made, by device, inode
// and birth time, holds the text it was made with, so a look at the place tells it without reading the link.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/app_error.hpp"
#include "services/database/sqlite.hpp"
#include "services/deployments/manifest.hpp"
#include "services/deployments/probe.hpp"
#include "util/file_identity.hpp"

namespace dornavelt::services::deployments {

// A proof as a run writes it.
struct PlacementProof {
    std::optional<std::string> link_text;  // a link's text, its bytes as made; none for a copy
    EntryIdentity entry;                   // the link or the copy's folder

    static PlacementProof of_link(std::string text, const EntryIdentity& link) { return {std::move(text), link}; }
    static PlacementProof of_copy(const EntryIdentity& folder) { return {std::nullopt, folder}; }
};

// A proof as a target's proofs hold it: what it tells of the entry.
struct ProofView {
    bool link = false;
    EntryIdentity entry;

    ProofView(bool is_link, const EntryIdentity& identity) : link(is_link), entry(identity) {}
    ProofView(const PlacementProof& proof)  // NOLINT(google-explicit-constructor): a proof reads as its view
        : link(proof.link_text.has_value()), entry(proof.entry) {}
};

// Whether the entry `look` found is the placement the proof names.
inline bool proof_matches(const ProofView& proof, const EntryLook& look) {
    return (proof.link ? look.is_link() : look.is_dir()) && look.identity == proof.entry;
}

// How an item's place stands against the proof of its slug.
enum class PlacementStanding {
    Proven,    // the placement stands there
    Gone,      // it has a proof, but nothing stands there any more
    Unproven,  // no proof, another entry, or a manifest of another target: what stands there is not the program's
};

// The proofs of one target's placements, by slug, held in one block of text.
class TargetProofs {
public:
    std::optional<ProofView> find(std::string_view slug) const;
    // How the place of `slug` in the folder `probe` looks at stands.
    PlacementStanding standing(const FolderProbe& probe, const std::string& slug) const;
    // The slugs that have proofs, in byte order.
    size_t size() const { return entries_.size(); }
    std::string_view slug(size_t index) const { return text(entries_[index].slug); }

private:
    friend Result<TargetProofs> read_placement_proofs(database::Connection& db, std::string_view target_id);
    struct Span {
        size_t at = 0;
        size_t size = 0;
    };
    struct Entry {
        Span slug;
        bool link = false;
        EntryIdentity entry;
    };
    std::string_view text(const Span& span) const { return std::string_view(texts_).substr(span.at, span.size); }
    Span keep(std::string_view text);

    std::string texts_;
    std::vector<Entry> entries_;  // by slug
};

Result<TargetProofs> read_placement_proofs(database::Connection& db, std::string_view target_id);

// How the places of a manifest's items stand, each looked at once: the slugs whose placements stand, and those of
// items that are not the program's placements (every item of a manifest that names another target), each sorted.
// An item of neither has a proof, but its placement is gone.
struct ItemStandings {
    std::vector<std::string> standing;
    std::vector<std::string> unproven;

    bool stands(std::string_view slug) const;
    bool is_unproven(std::string_view slug) const;
};
ItemStandings item_standings(const DeploymentManifest& manifest, std::string_view target_id,
                             const TargetProofs& proofs, const FolderProbe& probe);

// Takes the items that are not the program's placements out of the manifest: they count as no items.
void drop_unproven_items(DeploymentManifest& manifest, const ItemStandings& standings);

// What a run changes in the proofs of its target.
struct ProofChanges {
    std::vector<std::pair<std::string, PlacementProof>> placed;  // by slug, replacing any proof there
    std::vector<std::string> dropped;                            // slugs whose proofs go
};

// The proofs `proofs` held whose slugs are in no item of `manifest` (sorted by slug) as the run leaves it.
std::vector<std::string> proofs_left_without_items(const TargetProofs& proofs, const DeploymentManifest& manifest);

// Writes the changes; the caller holds the transaction that also writes the run's history row.
Result<void> apply_proof_changes(database::Connection& db, std::string_view target_id, const ProofChanges& changes);

}  // namespace dornavelt::services::deployments
