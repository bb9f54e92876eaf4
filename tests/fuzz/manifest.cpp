// The manifest reader over a target folder's manifest file. What reads must be written back by the manifest
// writer and read again to the same manifest, from the text and through the file; the array form reads the same.

#include "fuzz_support.hpp"
#include "services/deployments/manifest.hpp"
#include "util/strict_json/record.hpp"

using namespace dornavelt;
using namespace dornavelt::services::deployments;

namespace {

std::string manifest_text(const DeploymentManifest& manifest) { return to_json_text(manifest, 2); }

void check_text_round_trip(std::string_view text) {
    auto manifest = parse_manifest(text);
    if (!manifest) return;
    const std::string written = manifest_text(*manifest);
    auto again = parse_manifest(written);
    fuzz::check(again && manifest_text(*again) == written, "the written manifest reads again", written);
    auto from_array = parse_manifest(fuzz::to_array_text(*manifest));
    fuzz::check(from_array && manifest_text(*from_array) == written, "the array form reads to the same manifest",
                fuzz::to_array_text(*manifest));
}

void check_file_round_trip(std::string_view text) {
    static const fuzz::ScratchDir target("dornavelt-fuzz-manifest");
    fuzz::write_file(manifest_path(target.path()), text);
    auto loaded = load_manifest(target.path(), "target-1");
    if (!loaded) return;  // not UTF-8
    for (const auto& item : loaded->items) fuzz::check(is_safe_slug(item.slug), "only safe slugs are kept", item.slug);
    fuzz::check(!loaded->target_id.empty(), "a loaded manifest names its target");
    fuzz::check(save_manifest(target.path(), *loaded).has_value(), "a loaded manifest can be saved");
    auto reloaded = load_manifest(target.path(), "target-2");
    fuzz::check(reloaded && manifest_text(*reloaded) == manifest_text(*loaded), "a saved manifest loads the same",
                manifest_text(*loaded));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    check_text_round_trip(text);
    check_file_round_trip(text);
    return 0;
}
