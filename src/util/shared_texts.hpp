#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace dornavelt {

// One copy of each distinct text, however many holders refer to it. Texts live in blocks that never move, so a kept
// text stays valid as long as the store does. Keeping is for one thread at a time (the caller's lock); reading texts
// already kept is safe from any number of threads, even while another keeps more.
class SharedTexts {
public:
    // Where the store keeps a text: eight bytes, so that holders of many texts stay small.
    class Kept {
    public:
        Kept() = default;
        std::string_view view() const;
        // Within one store, equal texts are one copy.
        bool operator==(const Kept&) const = default;

    private:
        friend class SharedTexts;
        explicit Kept(const char* at) : at_(at) {}
        const char* at_ = nullptr;  // the text's size (a size_t's bytes), then the text; none for the empty text
    };

    // The store's copy of `text`, made on its first keep.
    Kept keep(std::string_view text);
    // What the store holds, in bytes: its texts and its table.
    size_t bytes() const { return block_bytes_ + slots_.size() * sizeof(const char*); }

private:
    // Room for `size` bytes at the end of the last block, a new block when it has none.
    char* room(size_t size);
    void grow_table();

    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t block_used_ = 0;
    size_t block_size_ = 0;
    size_t block_bytes_ = 0;
    // Open addressing over the kept texts, a power of two in size, at most half full.
    std::vector<const char*> slots_;
    size_t used_ = 0;
};

}  // namespace dornavelt
