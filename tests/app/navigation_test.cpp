#include <gtest/gtest.h>

#include "framework/navigation.hpp"

namespace dornavelt::framework {
namespace {

TEST(Navigation, OnlyTheAppOriginStaysAndOnlyWebAndMailLinksLeave) {
    // Stating a port makes the origin foreign, even port 0, while a user name before the host does
    // not. Upper case in the scheme changes nothing.
    const struct {
        const char* uri;
        Navigation expected;
    } cases[] = {
        {"dornavelt://app/index.html", Navigation::App},
        {"dornavelt://app/assets/index-1a2b.js?x=1#top", Navigation::App},
        {"DORNAVELT://app/", Navigation::App},
        {"dornavelt://evil@app/index.html", Navigation::App},  // the same origin
        // Only the origin is read: what the page puts after it never makes its own address foreign.
        {"dornavelt://app/index.html#/x?f=100%", Navigation::App},
        {"dornavelt://app/index.html#/x?f=%00&g=%", Navigation::App},
        {"dornavelt://app/assets/index-1a2b.js?q=%zz%2", Navigation::App},
        {"dornavelt://app/%E2%9C%93/%ff", Navigation::App},
        // Look-alikes of the app's origin.
        {"dornavelt://app.evil.example/index.html", Navigation::Blocked},
        {"dornavelt://app%/index.html", Navigation::Blocked},
        {"dornavelt://app%00/index.html", Navigation::Blocked},
        {"dornavelt://app:8080/index.html", Navigation::Blocked},
        {"dornavelt://app:0/index.html", Navigation::Blocked},
        {"dornavelt://other/index.html", Navigation::Blocked},
        {"dornavelt:/index.html", Navigation::Blocked},
        {"http://app/index.html", Navigation::External},
        {"https://example.com/docs?a=1", Navigation::External},
        {"https://example.com/100%", Navigation::External},
        {"HTTPS://example.com/", Navigation::External},
        {"mailto:someone@example.com", Navigation::External},
        // What a dropped file or a script could ask for.
        {"file:///home/user/skill.zip", Navigation::Blocked},
        {"javascript:alert(1)", Navigation::Blocked},
        {"data:text/html,<p>x</p>", Navigation::Blocked},
        {"about:blank", Navigation::Blocked},
        {"ftp://example.com/", Navigation::Blocked},
        {"", Navigation::Blocked},
        {"not a uri", Navigation::Blocked},
    };
    for (const auto& c : cases) {
        // The address is printed because a failure in any row reports this same line, and EXPECT
        // lets the later rows still run.
        EXPECT_EQ(classify_navigation(c.uri), c.expected) << c.uri;
    }
}

}  // namespace
}  // namespace dornavelt::framework
