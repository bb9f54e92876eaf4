#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "services/deployments/placement_proofs.hpp"
#include "services/deployments/probe.hpp"
#include "services/deployments/run/release.hpp"
#include "services/deployments/run/run.hpp"
#include "services/deployments/run/settle_target.hpp"
#include "services/deployments/run/steps.hpp"
#include "services/deployments/run/values.hpp"
#include "services/deployments/vault_guard.hpp"
#include "services/vault/import.hpp"
#include "util/paths.hpp"

namespace dornavelt::services::deployments {
namespace fs = std::filesystem;
namespace {

Result<void> create_folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(AppError::io(ec.value()));
    return {};
}

// The manifest's items during a run, kept in the order the manifest holds them: by slug, and among items of one slug
// in the order they came to it (loaded items as loaded, a new item last, a renamed item first when its old slug sorts
// before its new one and last otherwise), which is the order a stable sort by slug after every change gives.
class RunItems {
public:
    using Place = std::pair<std::string, int64_t>;  // the slug, then the order among items of that slug

    explicit RunItems(std::vector<ManifestItem> loaded) : next_last_(static_cast<int64_t>(loaded.size())) {
        for (size_t i = 0; i < loaded.size(); ++i) {
            Place place{loaded[i].slug, static_cast<int64_t>(i)};
            by_id_.emplace(loaded[i].skill_id, place);
            items_.emplace(std::move(place), std::move(loaded[i]));
        }
    }

    // The place of the first item whose skill id or slug is the skill's.
    std::optional<Place> find(const SkillRecord& skill) const {
        std::optional<Place> found;
        const auto named = items_.lower_bound(Place{skill.slug, kFirst});
        if (named != items_.end() && named->first.first == skill.slug) found = named->first;
        const auto owned = by_id_.lower_bound({skill.id, Place{"", kFirst}});
        if (owned != by_id_.end() && owned->first == skill.id && (!found || owned->second < *found)) {
            found = owned->second;
        }
        return found;
    }

    const ManifestItem& at(const Place& place) const { return items_.at(place); }

    // Brings the skill's item (at `found`, from find) up to this run, or adds it.
    void upsert(const std::optional<Place>& found, const SkillRecord& skill, const fs::path& destination,
                const std::string& run_time, const ManifestOwner& owner) {
        ManifestItem& item = (found ? rekeyed(*found, skill) : added(skill))->second;
        item.skill_id = skill.id;
        item.slug = skill.slug;
        item.checksum = skill.checksum;
        item.source_path = skill.vault_path;
        item.target_path = path_to_text(destination);
        item.deployed_at = run_time;
        if (std::find(item.owners.begin(), item.owners.end(), owner) == item.owners.end()) {
            item.owners.push_back(owner);
        }
    }

    // The items in manifest order.
    std::vector<ManifestItem> take() && {
        std::vector<ManifestItem> items;
        items.reserve(items_.size());
        for (auto& [place, item] : items_) items.push_back(std::move(item));
        return items;
    }

private:
    using Items = std::map<Place, ManifestItem>;

    Items::iterator added(const SkillRecord& skill) {
        Place place{skill.slug, next_last_++};
        by_id_.emplace(skill.id, place);
        return items_.emplace(std::move(place), ManifestItem{}).first;
    }

    // The item at `found`, its keys made the skill's: a new slug places it among that slug's items.
    Items::iterator rekeyed(const Place& found, const SkillRecord& skill) {
        const auto at = items_.find(found);
        if (at->second.skill_id == skill.id && at->first.first == skill.slug) return at;
        auto node = items_.extract(at);
        by_id_.erase({node.mapped().skill_id, found});
        if (found.first != skill.slug) {
            node.key() = Place{skill.slug, found.first < skill.slug ? next_first_-- : next_last_++};
        }
        by_id_.emplace(skill.id, node.key());
        return items_.insert(std::move(node)).position;
    }

    static constexpr int64_t kFirst = std::numeric_limits<int64_t>::min();

    Items items_;
    std::set<std::pair<std::string, Place>> by_id_;  // each item's skill id and place
    int64_t next_last_;
    int64_t next_first_ = -1;
};

}  // namespace

Result<DeploymentResult> deploy_skills_to_target(database::Connection& connection, const TargetRecord& target,
                                                 const std::vector<SkillRecord>& skills, std::string_view subject_id,
                                                 DeploymentMode mode, const ManifestOwner& owner, bool sync,
                                                 const std::filesystem::path& vault, const fs::path& backups) {
    if (!sync && skills.empty()) return fail(AppError::invalid_input("Deployment requires at least one Skill"));
    if (auto guarded = refuse_program_folder_target(target.path, vault); !guarded) return fail(guarded.error());
    const fs::path& target_path = target.folder;
    std::error_code ec;
    if (path_exists(target_path) && !fs::is_directory(target_path, ec)) {
        return fail(AppError::not_directory(target.path));
    }
    if (auto made = create_folder(target_path); !made) return fail(made.error());
    if (auto made = create_folder(backups); !made) return fail(made.error());
    if (auto settled = settle_target_folder(connection, target, backups); !settled) return fail(settled.error());

    const RunValues run = take_run_values();
    auto manifest = load_manifest(target_path, target.id);
    if (!manifest) return fail(manifest.error());
    auto proofs = read_placement_proofs(connection, target.id);
    if (!proofs) return fail(proofs.error());
    // An item whose proof does not stand is no item: what stands at its place is not the program's.
    const ItemStandings standings = item_standings(*manifest, target.id, *proofs, FolderProbe(target_path));
    drop_unproven_items(*manifest, standings);
    const RunSubject subject{
        std::string(subject_id), mode,
        (mode == DeploymentMode::LoadoutSync ? "Synced Loadout to " : "Deployed 1 Skill to ") + target.name};
    RunPlanner planner(target, backups, run, subject, owner);
    if (sync) {
        std::set<std::string_view> slugs;
        for (const SkillRecord& skill : skills) slugs.insert(skill.slug);
        for (const ManifestItem& item :
             take_owner_off(*manifest, owner, [&](std::string_view slug) { return !slugs.contains(slug); })) {
            planner.release(item, standings.stands(item.slug));
        }
    }

    const DeploymentItemAction placed =
        target.deploy_strategy == DeployStrategy::Copy ? DeploymentItemAction::Copied : DeploymentItemAction::Symlinked;
    RunItems run_items(std::move(manifest->items));
    for (const SkillRecord& skill : skills) {
        const fs::path destination = target_path / skill.slug;
        const auto existing = run_items.find(skill);
        // The item's placement stands, as its proof says, at the skill's own place.
        const bool up_to_date = existing && run_items.at(*existing).checksum == skill.checksum &&
                                run_items.at(*existing).slug == skill.slug && standings.stands(skill.slug);
        if (!up_to_date) {
            // Checked while planning, so that a lost SKILL.md refuses the run before anything moves.
            const fs::path source = services::vault::skill_folder(vault, skill);
            if (!path_exists(source / "SKILL.md")) return fail(AppError::not_skill(skill.vault_path));
            planner.place(skill, source, placed);
        }
        run_items.upsert(existing, skill, destination, run.time, owner);
    }
    manifest->items = std::move(run_items).take();
    return carry_out_run(connection, target, backups, *manifest, run, subject, planner.take(), *proofs);
}

}  // namespace dornavelt::services::deployments
