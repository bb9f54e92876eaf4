#include "services/vault/batch_import.hpp"

#include <atomic>
#include <memory>

#include "services/database/lock.hpp"
#include "services/vault/batch_staging.hpp"
#include "services/vault/import_plan.hpp"
#include "services/vault/placement.hpp"
#include "util/parallel.hpp"

namespace dornavelt::services::vault {
namespace fs = std::filesystem;

namespace {

// The plans of one batch: each prepared (read, perhaps copied) by the helpers, and carried out in order on the
// caller's thread in groups of plans already prepared.
class Batch {
public:
    Batch(PoisonMutex<database::Connection>& db, const fs::path& vault, std::span<const ImportPlan> plans,
          ParallelHelpers& helpers)
        : db_(db), vault_(vault), plans_(plans), helpers_(helpers), staging_(vault), prepared_(plans.size()),
          ready_(std::make_unique<std::atomic<bool>[]>(plans.size())) {
        results_.reserve(plans.size());
    }

    void prepare(size_t i) {
        prepared_[i] = prepared(i);
        ready_[i].store(true, std::memory_order_release);
    }

    // Carries out the plans in order, waiting for each group's first; a plan not prepared yet ends the group, so the
    // lock is never held while copies are made. Fails once the lock is found poisoned.
    std::expected<void, std::string> carry_out(const WaitForWork& wait_for) {
        // Plans before this one go one at a time, prepared again, after a group left them.
        size_t alone_until = 0;
        for (size_t i = 0; i < plans_.size();) {
            wait_for(i);
            size_t end = i + 1;
            if (end > alone_until) {
                while (end < plans_.size() && ready_[end].load(std::memory_order_acquire)) ++end;
            }
            auto answered = database::with_locked_connection(db_, [&](database::Connection& db) -> Result<size_t> {
                return import_plan_group(db, vault_, plans_.subspan(i, end - i),
                                         std::span(prepared_).subspan(i, end - i), ended_, results_);
            });
            if (!answered) return std::unexpected(std::move(answered.error()));
            for (size_t j = i + *answered; j < end; ++j) prepared_[j] = prepared(j);
            if (i + *answered < end) alone_until = end;
            i += *answered;
        }
        // A poisoned lock leaves the records to start-up, which finds each of these placements complete.
        auto guard = database::lock_connection(db_);
        if (!guard) {
            report_failure("left the records of completed Vault placements to the next start", guard.error());
            return {};
        }
        ended_.forget(**guard);
        return {};
    }

    std::vector<ImportResult> take_results() { return std::move(results_); }

private:
    PreparedPlan prepared(size_t i) { return prepare_plan(plans_[i], vault_, staging_, helpers_); }

    PoisonMutex<database::Connection>& db_;
    const fs::path& vault_;
    std::span<const ImportPlan> plans_;
    ParallelHelpers& helpers_;
    BatchStaging staging_;  // outlives the copies staged in it
    std::vector<PreparedPlan> prepared_;
    std::unique_ptr<std::atomic<bool>[]> ready_;
    EndedPlacements ended_;
    std::vector<ImportResult> results_;
};

}  // namespace

std::expected<std::vector<ImportResult>, std::string> import_plans(PoisonMutex<database::Connection>& db,
                                                                   const fs::path& vault,
                                                                   std::span<const ImportPlan> plans,
                                                                   ParallelHelpers& helpers) {
    Batch batch(db, vault, plans, helpers);
    std::expected<void, std::string> carried_out;
    helpers.run_alongside(
        plans.size(), [&](size_t i) { batch.prepare(i); },
        [&](const WaitForWork& wait_for) { carried_out = batch.carry_out(wait_for); });
    if (!carried_out) return std::unexpected(std::move(carried_out.error()));
    return batch.take_results();
}

}  // namespace dornavelt::services::vault
