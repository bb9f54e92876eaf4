#pragma once

// The byte-level half of the strict reader: white space, strings, numbers, literals, the separators of objects and
// arrays, skipping unknown values, and the error with its position. Record reading (record.hpp) builds on it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dornavelt::strict_json {

// A failed read: the message and where reading stopped (line from 1, column in bytes from the line's start).
struct ReadError {
    std::string message;
    size_t line = 1;
    size_t column = 0;

    // "{message} at line {line} column {column}"
    std::string display() const;
};

// A JSON number as written: an integer without fraction or exponent that fits 64 bits, or else a double.
struct Number {
    enum class Kind { Unsigned, Signed, Float };
    Kind kind = Kind::Unsigned;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0.0;

    // "integer `5`", "integer `-5`", "floating point `1.5`"
    std::string describe() const;
};

enum class Step { Item, End, Failed };

// Reads one input. Every operation returns false (or Step::Failed, or none) after recording the first error; the
// caller then stops. The error's position is the number of bytes consumed when it was raised.
class Cursor {
public:
    explicit Cursor(std::string_view input) : input_(input) {}

    // Skips JSON white space and returns the next byte without consuming it; none at the end of the input.
    std::optional<char> peek() {
        while (pos_ < input_.size()) {
            const char c = input_[pos_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
            ++pos_;
        }
        return std::nullopt;
    }
    void advance() { ++pos_; }

    // After the opening quote: a string up to its closing quote, escapes resolved into `out`. With no `out` the
    // string is only checked (escapes well-formed, no raw control characters, valid UTF-8).
    bool string(std::string* out);
    // The same, for a string that is compared and dropped: `text` views it in the input, or in `scratch` when it
    // holds escapes.
    bool string_in_place(std::string& scratch, std::string_view& text);
    // At the first byte of a number: the whole number.
    std::optional<Number> number();
    // At the first byte of a value: skips it whole, to any depth, without recursion.
    bool skip_value();

    // Object and array walking, after the opening bracket was consumed. `first` starts true. Item: a key was read
    // (into `key` when given), or an element starts at the next byte. End: the closing bracket is next, unconsumed.
    Step next_key(bool& first, std::string* key);
    // The same with the key as string_in_place() gives it.
    Step next_key(bool& first, std::string& scratch, std::string_view& key);
    bool colon();
    Step next_element(bool& first);
    // The closing bracket of an array whose expected elements were all read; anything else is an error.
    bool end_fixed_array();
    // At the end of the document: only white space may remain.
    bool end_document();

    // The error for a value of the wrong JSON type, "invalid type: {found}, expected {expected}", raised after a
    // scalar (which is read whole) or before an array's or object's bracket.
    // At the end of the input it is the end-of-input error instead.
    bool invalid_type(std::string_view expected);
    bool fail(std::string message);
    // Consumes the offending byte (if any) and fails.
    bool fail_at_byte(std::string message);

    const std::optional<ReadError>& error() const { return error_; }
    std::optional<ReadError> take_error() { return std::move(error_); }

private:
    Step next_entry(bool& first, char close, std::string_view eof_message, std::string_view expected, char& next);
    // Up to and past the opening quote of the next key, as next_key() steps.
    Step key_start(bool& first);
    bool read_string(std::string* out, std::string_view* view);
    std::optional<char> next_byte();
    bool literal(std::string_view rest);
    bool escape(std::string* out);
    std::optional<uint16_t> hex4();
    // Checks number grammar; sets `is_float` when it has a fraction or exponent.
    bool scan_number(bool& is_float);
    // A value's description for the invalid-type message, consuming a scalar whole; none on a syntax error.
    std::optional<std::string> found_value();

    std::string_view input_;
    size_t pos_ = 0;
    std::optional<ReadError> error_;
};

}  // namespace dornavelt::strict_json
