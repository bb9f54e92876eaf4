#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace dornavelt {

// Each enumeration lists its wire texts, in declaration order, in a specialisation of this template.
template <class E>
struct EnumTexts;

template <class E>
concept WireEnum = requires { EnumTexts<E>::texts; };

template <WireEnum E>
constexpr std::string_view wire_text(E value) {
    return EnumTexts<E>::texts[static_cast<size_t>(value)];
}

// The value whose text matches byte for byte; none for any other text.
template <WireEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
    const auto& texts = EnumTexts<E>::texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace dornavelt
