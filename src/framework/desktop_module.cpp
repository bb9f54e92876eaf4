/*
 * Finds the desktop module relative to the running program, loads it and has its entry point fill
 * a Desktop. The lookup happens once per process, while each call makes a new Desktop.
 */
#include "framework/desktop_module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace dornavelt::framework {
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> module_candidates() {
    std::error_code ec;
    // The link names the executable itself, so the search does not depend on the working
    // directory.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path folder = program.parent_path();
    return {folder / kDesktopModuleFile, folder / kInstalledModuleFolder / kDesktopModuleFile};
}

std::expected<DesktopEntry, std::string> load_entry() {
    const auto candidates = module_candidates();
    std::string tried;
    for (const fs::path& file : candidates) {
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            tried += (tried.empty() ? "" : ", ") + file.string();
            continue;
        }
        // RTLD_NOW makes unresolved symbols fail here, with a message, and not at a later call.
        // The first file that exists decides: if it fails to load, the next candidate is not
        // tried.
        void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) return std::unexpected(std::string("cannot load the desktop module: ") + ::dlerror());
        void* entry = ::dlsym(module, kDesktopEntryName);
        if (entry == nullptr) return std::unexpected("the desktop module " + file.string() + " has no entry point");
        return reinterpret_cast<DesktopEntry>(entry);
    }
    return std::unexpected("no desktop module (looked for " + tried + ")");
}

}  // namespace

std::expected<Desktop, std::string> load_desktop(const GtkFrontend::Options& options) {
    // A failure is kept too, so later calls return the same error without searching again.
    static const auto entry = load_entry();
    if (!entry) return std::unexpected(entry.error());
    Desktop desktop;
    (*entry)(options, desktop);
    return desktop;
}

}  // namespace dornavelt::framework
