/*
 * Checks what the app indicator tray hands to the desktop: the built-in PNG, the menu labels and
 * the private folder the image is written to.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/desktop/appindicator_tray.hpp"
#include "lib/tray/tray_icon.hpp"

namespace dornavelt::framework {
namespace {

TEST(AppIndicatorTray, ShippedImageIsA32By32RgbaPng) {
    const std::string_view png = app_tray::tray_icon_png();
    // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk. The check comes first because
    // substr throws past the end.
    ASSERT_GT(png.size(), 33u);
    // The length is given because the literal holds zero bytes, which would otherwise end it
    // early.
    EXPECT_EQ(png.substr(0, 16), std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    EXPECT_EQ(png.substr(16, 10), std::string_view("\0\0\0\x20\0\0\0\x20\x08\x06", 10));  // 32 × 32, 8-bit RGBA
}

TEST(AppIndicatorTray, LabelsShowUnderscoresAsThemselves) {
    // GTK takes a single underscore as the mark of a shortcut key, so each one is doubled.
    EXPECT_EQ(menu_label("Docs_Day"), "Docs__Day");
    EXPECT_EQ(menu_label("__init__ \u2713 x"), "____init____ \u2713 x");
    EXPECT_EQ(menu_label("Clear Claude"), "Clear Claude");
}

TEST(AppIndicatorTray, IconImageGoesIntoAFolderOnlyTheUserCanEnter) {
    const std::string_view png = app_tray::tray_icon_png();
    auto folder = write_private_icon("dornavelt-tray", png);
    ASSERT_TRUE(folder) << folder.error();
    struct stat info {};
    ASSERT_EQ(stat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::ifstream in(*folder / "dornavelt-tray.png", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), png);
    auto second = write_private_icon("dornavelt-tray", png);
    ASSERT_TRUE(second);
    // A second write gets its own folder, so both need removing.
    EXPECT_NE(*second, *folder);
    std::filesystem::remove_all(*folder);
    std::filesystem::remove_all(*second);
}

}  // namespace
}  // namespace dornavelt::framework
