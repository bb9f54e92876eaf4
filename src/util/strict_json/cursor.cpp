/*
 * Reads JSON strictly, moving one position, pos_, forward through the input. A caller looks at the
 * next byte with peek(), consumes an opening quote or bracket with advance(), and calls the reader
 * for what follows. next_key() and next_element() walk a container with the caller's `first` flag,
 * and after Step::End the caller consumes the closing bracket. Failures pass through fail(), which
 * keeps the first error with the position at that moment, so whether a byte is consumed before or
 * after failing decides the column reported.
 */
#include "util/strict_json/cursor.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

#include "error/app_error.hpp"
#include "util/double_format.hpp"
#include "util/utf8.hpp"

namespace dornavelt::strict_json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// strtod honours LC_NUMERIC, which a desktop toolkit may set from the environment; JSON always uses '.'.
double parse_double(std::string_view text) {
    // Made once, on the first call, and kept for the life of the process.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // strtod_l() reads up to a terminating zero, which a view into the input does not have.
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

constexpr uint64_t kOnes = 0x0101010101010101ull;  // one in every byte

uint64_t load_word(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The eight bytes at `bytes` with the top bit set in each byte that ends a plain run of a string (a quote, a
// backslash, a control character) or that is not ASCII (which the string's UTF-8 check must then see). A bit may also
// be set in a more significant byte than such a byte, never in a less significant one.
uint64_t special_bytes(const char* bytes) {
    constexpr uint64_t tops = kOnes * 0x80;
    const uint64_t word = load_word(bytes);
    // (x - ones * n) & ~x & tops marks the bytes of x below n (n up to 0x80), and may mark more significant ones.
    const auto below = [](uint64_t x, uint64_t n) { return (x - kOnes * n) & ~x & tops; };
    // XOR turns the byte looked for into 0, and below(..., 1) marks zero bytes. The borrow causes
    // the extra marks: in a word holding a quote and then "#", the "#" becomes 0x23 ^ 0x22 = 1,
    // and the borrow from the quote's byte marks it too on a little-endian machine.
    return (word & tops) | below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1) | below(word, 0x20);
}

ReadError error_at(std::string_view input, size_t pos, std::string message) {
    ReadError e{std::move(message), 1, 0};
    size_t line_start = 0;
    for (size_t i = 0; i < pos; ++i) {
        if (input[i] == '\n') {
            ++e.line;
            line_start = i + 1;
        }
    }
    e.column = pos - line_start;
    return e;
}

}  // namespace

std::string ReadError::display() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string Number::describe() const {
    switch (kind) {
        case Kind::Unsigned: return "integer `" + std::to_string(u) + "`";
        case Kind::Signed: return "integer `" + std::to_string(i) + "`";
        case Kind::Float: return "floating point `" + format_double(f) + "`";
    }
    return {};
}

bool Cursor::fail(std::string message) {
    // An error already recorded stays, so a caller may fail again on its way out without hiding
    // the first cause.
    if (!error_) error_ = error_at(input_, pos_, std::move(message));
    return false;
}

bool Cursor::fail_at_byte(std::string message) {
    // Counts the offending byte in the column: one at the very start of a line is reported as
    // column 1, not 0.
    if (pos_ < input_.size()) ++pos_;
    return fail(std::move(message));
}

std::optional<char> Cursor::next_byte() {
    if (pos_ >= input_.size()) return std::nullopt;
    return input_[pos_++];
}

// The caller has consumed the first letter and passes the others. The byte after the literal is
// not looked at: in "nullx" the "x" is left for whatever is read next.
bool Cursor::literal(std::string_view rest) {
    for (char expected : rest) {
        const auto c = next_byte();
        if (!c) return fail("EOF while parsing a value");
        if (*c != expected) return fail("expected ident");
    }
    return true;
}

std::optional<uint16_t> Cursor::hex4() {
    // Both calls come after a bounds-checked read, so pos_ is at most the size and the subtraction
    // cannot wrap. Too short a rest counts as the end of the input, even if it holds a byte that
    // is no hexadecimal digit.
    if (input_.size() - pos_ < 4) {
        pos_ = input_.size();
        fail("EOF while parsing a string");
        return std::nullopt;
    }
    uint16_t value = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        const char c = input_[pos_++];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            // The loop goes on after a bad digit, so the error stands after the fourth byte
            // whichever one was wrong.
            ok = false;
            digit = 0;
        }
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    if (!ok) {
        fail("invalid escape");
        return std::nullopt;
    }
    return value;
}

bool Cursor::escape(std::string* out) {
    const auto c = next_byte();
    if (!c) return fail("EOF while parsing a string");
    char simple = 0;
    switch (*c) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: return fail("invalid escape");
    }
    if (simple) {
        if (out) *out += simple;
        return true;
    }
    const auto first = hex4();
    if (!first) return false;
    // A string that is only checked keeps no text, so an unpaired surrogate there harms nothing.
    if (!out) return true;
    char32_t scalar = *first;
    // The second half of a surrogate pair cannot come first.
    if (scalar >= 0xDC00 && scalar <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (scalar >= 0xD800 && scalar <= 0xDBFF) {
        for (char expected : {'\\', 'u'}) {
            if (pos_ >= input_.size()) return fail("EOF while parsing a string");
            if (input_[pos_++] != expected) return fail("unexpected end of hex escape");
        }
        const auto second = hex4();
        if (!second) return false;
        if (*second < 0xDC00 || *second > 0xDFFF) return fail("lone leading surrogate in hex escape");
        scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*second - 0xDC00);
    }
    utf8::append(*out, scalar);
    return true;
}

bool Cursor::string(std::string* out) { return read_string(out, nullptr); }

// `text` is valid only while the input lives and, when the string held an escape, until `scratch`
// is changed.
bool Cursor::string_in_place(std::string& scratch, std::string_view& text) { return read_string(&scratch, &text); }

// Finds runs of plain bytes, eight at a time where it can, and handles the byte that ends each
// run. With `out` alone the text is appended, so a reused string must be cleared first, as
// next_key() does. With `view` as well, `out` is overwritten at the first escape and left
// untouched if there is none. With neither, the string is only checked.
bool Cursor::read_string(std::string* out, std::string_view* view) {
    const size_t start = pos_;
    unsigned char high = 0;  // any byte at or above 0x80 sets its top bit
    bool escaped = false;
    while (true) {
        size_t run = pos_;
        while (run < input_.size()) {
            if (run + sizeof(uint64_t) <= input_.size()) {
                const uint64_t special = special_bytes(input_.data() + run);
                if (!special) {
                    // All eight bytes are plain ASCII, so `high` needs no update.
                    run += sizeof(uint64_t);
                    continue;
                }
                // The lowest set bit is the first byte in memory only on a little-endian machine.
                if constexpr (std::endian::native == std::endian::little) {
                    // Skips the plain bytes before the first marked one: a mark on the third byte
                    // is bit 23, and 23 / 8 = 2. The extra marks lie only above a true one, so the
                    // lowest is right. On other machines the loop advances by single bytes up to
                    // the special one.
                    run += static_cast<size_t>(std::countr_zero(special)) / 8;
                }
            }
            const auto b = static_cast<unsigned char>(input_[run]);
            // A byte outside ASCII also stops the fast path, but it belongs to the run: it is
            // noted in `high` and passed.
            if (b == '"' || b == '\\' || b < 0x20) break;
            high |= b;
            ++run;
        }
        // A viewed string is copied only once it turns out to hold an escape.
        if (out && (escaped || !view)) out->append(input_.substr(pos_, run - pos_));
        pos_ = run;
        const auto c = next_byte();
        if (!c) return fail("EOF while parsing a string");
        if (*c == '"') break;
        if (*c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
        // Copies everything before the first escape; the - 1 leaves out the backslash just
        // consumed. From here on, later runs are appended to `out`.
        if (view && !escaped) out->assign(input_.substr(start, pos_ - 1 - start));
        escaped = true;
        if (!escape(out)) return false;
    }
    // pos_ is past the closing quote, which the - 1 leaves out. Since the UTF-8 check comes last,
    // its error is placed after the whole string, not at the bad byte.
    const std::string_view raw = input_.substr(start, pos_ - 1 - start);
    // Escapes only ever add valid UTF-8, so checking the raw bytes covers the whole text; plain ASCII needs no check.
    if ((high & 0x80) && !utf8::is_valid(raw)) return fail("invalid unicode code point");
    if (view) *view = escaped ? std::string_view(*out) : raw;
    return true;
}

// Stops at the first byte that cannot continue the number and leaves it unread, so "12x" succeeds
// here with "x" next.
bool Cursor::scan_number(bool& is_float) {
    is_float = false;
    if (pos_ < input_.size() && input_[pos_] == '-') ++pos_;
    const auto lead = next_byte();
    if (!lead) return fail("EOF while parsing a value");
    if (*lead == '0') {
        // A leading zero must be the whole integer part: "0", "0.5" and "0e1" pass, "01" does not.
        if (pos_ < input_.size() && is_digit(input_[pos_])) return fail_at_byte("invalid number");
    } else if (is_digit(*lead)) {
        while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
    } else {
        // next_byte() has already consumed the byte, so fail_at_byte() would count one too many.
        return fail("invalid number");
    }
    if (pos_ < input_.size() && input_[pos_] == '.') {
        ++pos_;
        is_float = true;
        if (pos_ >= input_.size()) return fail("EOF while parsing a value");
        if (!is_digit(input_[pos_])) return fail_at_byte("invalid number");
        while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
    }
    if (pos_ < input_.size() && (input_[pos_] == 'e' || input_[pos_] == 'E')) {
        ++pos_;
        is_float = true;
        if (pos_ < input_.size() && (input_[pos_] == '+' || input_[pos_] == '-')) ++pos_;
        const auto digit = next_byte();
        if (!digit) return fail("EOF while parsing a value");
        if (!is_digit(*digit)) return fail("invalid number");
        while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
    }
    return true;
}

std::optional<Number> Cursor::number() {
    const size_t start = pos_;
    bool is_float;
    if (!scan_number(is_float)) return std::nullopt;
    const std::string_view text = input_.substr(start, pos_ - start);
    const bool negative = text.front() == '-';
    Number n;
    if (!is_float) {
        uint64_t magnitude = 0;
        bool fits = true;
        for (char c : text.substr(negative ? 1 : 0)) {
            const auto digit = static_cast<uint64_t>(c - '0');
            // Tests before multiplying, so nothing wraps. UINT64_MAX is 18446744073709551615: at
            // its last digit, 5, the limit is 1844674407370955161, which the magnitude just meets.
            // With a 6 the limit is one lower and the number no longer fits.
            if (magnitude > (UINT64_MAX - digit) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        if (fits && !negative) {
            n.kind = Number::Kind::Unsigned;
            n.u = magnitude;
            return n;
        }
        // The negative range reaches one further than the positive, to 2^63. That magnitude has no
        // positive int64_t to negate, so INT64_MIN is given directly. "-0" comes out as Signed
        // with the value 0.
        if (fits && magnitude <= uint64_t{1} << 63) {
            n.kind = Number::Kind::Signed;
            n.i = magnitude == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(magnitude);
            return n;
        }
        // Beyond 64 bits an integer is read as a double.
    }
    n.kind = Number::Kind::Float;
    n.f = parse_double(text);
    // "1e999" overflows to infinity and is refused. A number too small for a double, such as
    // "1e-999", is not an error.
    if (std::isinf(n.f)) {
        fail("number out of range");
        return std::nullopt;
    }
    return n;
}

// Reads scalars with the ordinary readers, so a malformed one reports its own syntax error, not a
// wrong type.
std::optional<std::string> Cursor::found_value() {
    const auto c = peek();
    if (!c) {
        fail("EOF while parsing a value");
        return std::nullopt;
    }
    switch (*c) {
        case 'n':
            advance();
            if (!literal("ull")) return std::nullopt;
            return "null";
        case 't':
            advance();
            if (!literal("rue")) return std::nullopt;
            return "boolean `true`";
        case 'f':
            advance();
            if (!literal("alse")) return std::nullopt;
            return "boolean `false`";
        case '"': {
            advance();
            std::string text;
            if (!string(&text)) return std::nullopt;
            return "string " + debug_quote(text);
        }
        case '[': return "sequence";
        case '{': return "map";
        default:
            if (*c == '-' || is_digit(*c)) {
                const auto n = number();
                if (!n) return std::nullopt;
                return n->describe();
            }
            fail_at_byte("expected value");
            return std::nullopt;
    }
}

bool Cursor::invalid_type(std::string_view expected) {
    const auto found = found_value();
    // The syntax or end-of-input error is already recorded.
    if (!found) return false;
    return fail("invalid type: " + *found + ", expected " + std::string(expected));
}

// Shared by objects and arrays: past the comma before the next entry. Item: an entry starts at the next byte (its
// first byte is in `next`); End: the closing bracket is next, unconsumed.
Step Cursor::next_entry(bool& first, char close, std::string_view eof_message, std::string_view expected,
                        char& next) {
    auto c = peek();
    if (!c) {
        fail(std::string(eof_message));
        return Step::Failed;
    }
    // Tested before `first` is touched, so an empty container ends here with `first` still true.
    if (*c == close) return Step::End;
    // A comma before the first entry is not consumed but handed on as the entry's first byte:
    // "[,1]" then fails when the value is read, and an object fails in key_start().
    if (*c == ',' && !first) {
        advance();
        c = peek();
    } else if (first) {
        first = false;
    } else {
        fail_at_byte(std::string(expected));
        return Step::Failed;
    }
    if (!c) {
        fail("EOF while parsing a value");
        return Step::Failed;
    }
    // Only reached after a comma, as in "[1,]"; without one, the closing bracket was already met
    // above.
    if (*c == close) {
        fail_at_byte("trailing comma");
        return Step::Failed;
    }
    next = *c;
    return Step::Item;
}

Step Cursor::key_start(bool& first) {
    char c = 0;
    const Step step = next_entry(first, '}', "EOF while parsing an object", "expected `,` or `}`", c);
    if (step != Step::Item) return step;
    if (c != '"') {
        fail_at_byte("key must be a string");
        return Step::Failed;
    }
    advance();
    return Step::Item;
}

Step Cursor::next_key(bool& first, std::string* key) {
    const Step step = key_start(first);
    if (step != Step::Item) return step;
    // string() appends, so the previous key must go first.
    if (key) key->clear();
    return string(key) ? Step::Item : Step::Failed;
}

Step Cursor::next_key(bool& first, std::string& scratch, std::string_view& key) {
    const Step step = key_start(first);
    if (step != Step::Item) return step;
    return string_in_place(scratch, key) ? Step::Item : Step::Failed;
}

bool Cursor::colon() {
    const auto c = peek();
    if (!c) return fail("EOF while parsing an object");
    if (*c != ':') return fail_at_byte("expected `:`");
    advance();
    return true;
}

Step Cursor::next_element(bool& first) {
    char c = 0;
    return next_entry(first, ']', "EOF while parsing a list", "expected `,` or `]`", c);
}

bool Cursor::end_fixed_array() {
    const auto c = peek();
    if (!c) return fail("EOF while parsing a list");
    if (*c == ']') {
        advance();
        return true;
    }
    if (*c == ',') {
        advance();
        const auto after = peek();
        // Tells "[1,]" from "[1,2]", where one element too many follows. At the end of the input
        // `after` is empty and compares unequal to the bracket.
        return fail_at_byte(after == ']' ? "trailing comma" : "trailing characters");
    }
    return fail_at_byte("trailing characters");
}

bool Cursor::end_document() {
    if (peek()) return fail_at_byte("trailing characters");
    return true;
}

bool Cursor::skip_value() {
    // The open brackets, innermost last; an unknown value may nest deeper than any call stack allows.
    std::vector<char> open;
    // Belongs to the innermost open container and is read only while one is open.
    bool first = false;
    while (true) {
        const auto c = peek();
        if (!c) return fail("EOF while parsing a value");
        switch (*c) {
            case 'n': advance(); if (!literal("ull")) return false; break;
            case 't': advance(); if (!literal("rue")) return false; break;
            case 'f': advance(); if (!literal("alse")) return false; break;
            case '"': advance(); if (!string(nullptr)) return false; break;
            case '[':
            case '{':
                advance();
                open.push_back(*c);
                // The new container has no entry yet, so its next byte may be its closing bracket
                // but not a comma.
                first = true;
                break;
            default:
                if (*c == '-' || is_digit(*c)) {
                    // Only the grammar matters for a skipped number; its range does not.
                    bool is_float;
                    if (!scan_number(is_float)) return false;
                    break;
                }
                return fail_at_byte("expected value");
        }
        // Close what ends here, until another value is due or nothing is open.
        while (true) {
            // A scalar outside all brackets ends the skip at once; otherwise it ends when the
            // outermost bracket closes. What follows the value stays unread.
            if (open.empty()) return true;
            // An object's key is checked here and its text dropped, so that after the colon the
            // outer loop meets a value, just as in an array.
            const Step step = open.back() == '[' ? next_element(first) : next_key(first, nullptr);
            if (step == Step::Failed) return false;
            if (step == Step::Item) {
                if (open.back() == '{' && !colon()) return false;
                break;
            }
            advance();
            open.pop_back();
            // The closed container was itself an entry of its parent. In "[{},1]" the empty object
            // leaves `first` true; without this reset the comma after it would be taken for the
            // start of an entry, and the skip would fail.
            first = false;
        }
    }
}

}  // namespace dornavelt::strict_json
