/*
 * Stores each distinct text once, as its size followed by its bytes, and finds it again through a
 * hash table of pointers into the blocks. keep() probes the table first and copies the text only
 * on a miss. grow_table() replaces the table but moves no text, so a Kept given out earlier stays
 * valid.
 */
#include "util/shared_texts.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace dornavelt {
namespace {

constexpr size_t kBlockSize = 64uz * 1024;

std::string_view text_at(const char* at) {
    size_t size = 0;
    // Texts are packed without padding, so the size may lie at an unaligned address and is copied
    // out, not read through a pointer.
    std::memcpy(&size, at, sizeof size);
    return {at + sizeof size, size};
}

size_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

std::string_view SharedTexts::Kept::view() const { return at_ ? text_at(at_) : std::string_view(); }

char* SharedTexts::room(size_t size) {
    if (blocks_.empty() || block_size_ - block_used_ < size) {
        // A text larger than a block gets a block of its own.
        block_size_ = std::max(kBlockSize, size);
        blocks_.push_back(std::make_unique<char[]>(block_size_));
        block_bytes_ += block_size_;
        block_used_ = 0;
    }
    char* at = blocks_.back().get() + block_used_;
    block_used_ += size;
    return at;
}

void SharedTexts::grow_table() {
    // Sizes run 0, 16, 32, 64: a power of two lets `& mask` do the work of a modulo.
    const std::vector<const char*> old = std::exchange(slots_, std::vector<const char*>(std::max<size_t>(
                                                                  16, slots_.size() * 2)));
    const size_t mask = slots_.size() - 1;
    for (const char* at : old) {
        if (!at) continue;
        size_t i = hash_of(text_at(at)) & mask;
        while (slots_[i]) i = (i + 1) & mask;
        slots_[i] = at;
    }
}

SharedTexts::Kept SharedTexts::keep(std::string_view text) {
    if (text.empty()) return Kept();
    // Growing comes before the probe, since it would change the slot found. With 16 slots, the
    // ninth text gives (8 + 1) * 2 = 18 and doubles the table. The free slots are what ends a
    // probe for an absent text.
    if ((used_ + 1) * 2 > slots_.size()) grow_table();
    const size_t mask = slots_.size() - 1;
    size_t i = hash_of(text) & mask;
    for (; slots_[i]; i = (i + 1) & mask) {
        if (text_at(slots_[i]) == text) return Kept(slots_[i]);
    }
    const size_t size = text.size();
    char* at = room(sizeof size + size);
    std::memcpy(at, &size, sizeof size);
    std::memcpy(at + sizeof size, text.data(), size);
    slots_[i] = at;
    ++used_;
    return Kept(at);
}

}  // namespace dornavelt
