#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "error/app_error.hpp"
#include "util/unique_fd.hpp"

namespace dornavelt {

// Device and inode: what tells two folders apart whatever path reached them.
struct FolderId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId&) const = default;
};

// The open folders on one branch of a walk, from its root down. Only the root and the lowest kOpenFolders keep a
// descriptor, so a deep walk holds a bounded number: a folder in between is opened again through ".." of the folder
// below it when the walk comes back, and must still be the folder it was. A folder whose child was entered through a
// link stays open, as that child's ".." leads elsewhere.
class FolderChain {
public:
    static constexpr size_t kOpenFolders = 16;

    explicit FolderChain(UniqueFd root);

    // Folders below the root: 0 at the root.
    size_t depth() const { return frames_.size() - 1; }
    // The lowest folder, always open.
    int top() const { return frames_.back().fd.get(); }

    // Goes down into `child`, an open folder; `is_subfolder` when it is an entry of top() rather than a link's target.
    Result<void> push(UniqueFd child, bool is_subfolder);
    // Goes back up to the parent of top(); fails when that folder moved away meanwhile.
    Result<void> pop();
    // Whether the folder `id` is on the branch.
    Result<bool> holds(const FolderId& id);

private:
    struct Frame {
        UniqueFd fd;
        std::optional<FolderId> id;  // found out when first needed
        bool is_subfolder = true;
    };
    static Result<FolderId> id_of(Frame& frame);

    std::vector<Frame> frames_;
};

}  // namespace dornavelt
