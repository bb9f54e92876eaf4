#pragma once

#include <string_view>

namespace dornavelt::framework {

// A window of a front end, as the page-load hook sees it.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string_view label() const = 0;
    virtual void show() = 0;
    // Raises the window and gives it the keyboard focus.
    virtual void focus() = 0;
};

enum class PageLoadEvent { Started, Finished };

}  // namespace dornavelt::framework
