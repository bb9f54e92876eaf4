#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace dornavelt {

// A blocking mutex around a value that is marked poisoned for good when a holder leaves by an exception, so that
// later users learn that the value may be half-changed instead of carrying on with it. Not re-entrant.
template <class T>
class PoisonMutex {
public:
    struct Poisoned {};

    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (!owner_) return;
            if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
            owner_->mutex_.unlock();
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex& owner) : owner_(&owner), exceptions_(std::uncaught_exceptions()) {}
        PoisonMutex* owner_;
        int exceptions_;
    };

    template <class... Args>
    explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    // Waits without a time-out. A poisoned mutex is taken and let go again, and the call fails.
    std::expected<Guard, Poisoned> lock() {
        mutex_.lock();
        if (poisoned_) {
            mutex_.unlock();
            return std::unexpected(Poisoned{});
        }
        return Guard(*this);
    }

    // Without waiting for a holder: the mark, once set, stays.
    bool is_poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_ = false;
    T value_;
};

}  // namespace dornavelt
