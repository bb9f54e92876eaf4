// The package unpacker over the bytes of a package: the raw central-directory reader, then extraction into a
// staging root inside a scratch folder. Whatever the bytes, nothing outside the staging root changes (the rest of
// the scratch folder is compared, and every place an entry's name could escape to is looked at), a failed unpack
// leaves the staging root empty, and an unpacked folder holds no link, nothing beyond itself and no more bytes than
// the expanded-size limit.

#include <sys/resource.h>

#include <map>
#include <set>

#include "fuzz_support.hpp"
#include "services/market/extract_archive.hpp"
#include "services/market/package_limits.hpp"
#include "services/market/zip_directory.hpp"

using namespace dornavelt;
using namespace dornavelt::services::market;
namespace fs = std::filesystem;

namespace {

// Every path below `folder` but those below `skip`, with the size of each file.
std::map<std::string, uintmax_t> listing(const fs::path& folder, const fs::path& skip) {
    std::map<std::string, uintmax_t> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        found[it->path().native()] = it->is_regular_file() && !it->is_symlink() ? it->file_size() : 0;
    }
    return found;
}

// Where an entry's name would land if it were joined to the folder as it stands.
std::set<fs::path> escape_places(const std::vector<ZipDirectoryEntry>& entries, const fs::path& folder) {
    std::set<fs::path> places;
    for (const auto& entry : entries) {
        if (entry.raw_name.find('\0') != std::string::npos || entry.raw_name.empty()) continue;
        const fs::path name(entry.raw_name);
        const fs::path joined = (name.is_absolute() ? name : folder / name).lexically_normal();
        const auto rel = joined.lexically_relative(folder);
        if (rel.empty() || *rel.begin() == "..") places.insert(joined);
    }
    return places;
}

void check_unpacked(const StagedSkill& staged, const fs::path& staging) {
    fuzz::check(staged.folder.path().parent_path() == staging, "the package folder is in the staging root");
    const auto rel = staged.root.lexically_normal().lexically_relative(staged.folder.path());
    fuzz::check(!rel.empty() && *rel.begin() != "..", "the skill folder is inside the package folder",
                staged.root.native());
    fuzz::check(fs::is_regular_file(staged.root / "SKILL.md"), "the skill folder holds SKILL.md");
    uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(staged.folder.path())) {
        fuzz::check(!entry.is_symlink(), "an unpacked package holds no link", entry.path().native());
        fuzz::check(entry.is_directory() || entry.is_regular_file(), "only folders and files are unpacked",
                    entry.path().native());
        if (entry.is_regular_file()) total += entry.file_size();
    }
    fuzz::check(total <= kMaxExpandedBytes, "an unpacked package is within the expanded-size limit");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No single file may pass the limit even on the way to a refusal: the kernel stops a write beyond it.
    const rlimit limit{kMaxExpandedBytes + 1, kMaxExpandedBytes + 1};
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    static const fuzz::ScratchDir scratch("dornavelt-fuzz-unpack");
    const fs::path staging = scratch.path() / "home" / "Staging";
    static const bool laid = [&] {
        fuzz::write_file(scratch.path() / "home" / "neighbour" / "keep.txt", "keep");
        fuzz::write_file(scratch.path() / "escape.txt.keep", "keep");
        return true;
    }();
    (void)laid;

    auto entries = read_zip_directory(bytes);
    std::set<fs::path> places;
    if (entries) {
        // Each central-directory record takes at least 46 bytes of the archive.
        fuzz::check(entries->size() <= bytes.size() / 46, "every entry was read from the archive");
        places = escape_places(*entries, staging / "package");
    }
    std::map<fs::path, bool> existed;
    for (const auto& place : places) existed[place] = fs::exists(fs::symlink_status(place));
    const auto before = listing(scratch.path(), staging);

    {
        auto staged = extract_skill_archive(bytes, staging);
        if (staged) {
            check_unpacked(*staged, staging);
        } else {
            fuzz::check(!fs::exists(staging) || fs::is_empty(staging), "a refused package leaves nothing staged");
        }
    }
    fuzz::check(!fs::exists(staging) || fs::is_empty(staging), "the package folder goes with the staged skill");
    fuzz::check(listing(scratch.path(), staging) == before, "nothing outside the staging root changes");
    for (const auto& [place, was] : existed) {
        fuzz::check(fs::exists(fs::symlink_status(place)) == was, "no entry lands outside its folder", place.native());
    }
    return 0;
}
