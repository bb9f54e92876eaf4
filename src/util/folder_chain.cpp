/*
 * Keeps one branch of a folder walk as a stack of frames with a bounded number of open
 * descriptors. push() records the identity of the frame that falls out of the open window and
 * closes it; pop() reopens that frame from its child and compares identities. holds() compares
 * against the whole stack, reading identities not yet known.
 */
#include "util/folder_chain.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace dornavelt {

FolderChain::FolderChain(UniqueFd root) { frames_.push_back({std::move(root), std::nullopt, false}); }

Result<FolderId> FolderChain::id_of(Frame& frame) {
    if (!frame.id) {
        struct stat st {};
        if (::fstat(frame.fd.get(), &st) != 0) return fail(AppError::io(errno));
        frame.id = FolderId{st.st_dev, st.st_ino};
    }
    return *frame.id;
}

Result<void> FolderChain::push(UniqueFd child, bool is_subfolder) {
    frames_.push_back({std::move(child), std::nullopt, is_subfolder});
    // The root stays open: the walk's link rule resolves against it.
    if (frames_.size() <= kOpenFolders + 1) return {};
    // With 18 frames this is index 1, so the root at 0 is never picked and indices 2 to 17 stay
    // open.
    Frame& far = frames_[frames_.size() - 1 - kOpenFolders];
    if (!far.fd || !frames_[frames_.size() - kOpenFolders].is_subfolder) return {};
    // Its identity is what tells, on the way back, that ".." is still this folder.
    if (auto id = id_of(far); !id) return fail(id.error());
    far.fd.reset();
    return {};
}

Result<void> FolderChain::pop() {
    // Moved out rather than dropped, because its descriptor is the starting point for ".." below.
    Frame child = std::move(frames_.back());
    frames_.pop_back();
    Frame& parent = frames_.back();
    if (parent.fd) return {};
    UniqueFd fd(::openat(child.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(AppError::io(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(AppError::io(errno));
    // A frame without a descriptor already has its id, since push() stores it before closing.
    if (FolderId{st.st_dev, st.st_ino} != *parent.id) return fail(AppError::io("Folder was moved while being read"));
    parent.fd = std::move(fd);
    return {};
}

Result<bool> FolderChain::holds(const FolderId& id) {
    for (Frame& frame : frames_) {
        auto own = id_of(frame);
        if (!own) return fail(own.error());
        if (*own == id) return true;
    }
    return false;
}

}  // namespace dornavelt
