// The journal's lines read back into their fields: the layouts of
// journal_layout.h run by a reader. A reader takes only what the writer
// writes, so that a line read and written again is the same line.
#include <cstdint>

#include "base/decimal_text.h"
#include "base/escaped_bytes.h"
#include "journal/journal_layout.h"
#include "journal/journal_lines.h"

namespace vardelo::journal {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Walks a message along a layout. A free text waits for the words after
// it: at the next step they are looked for where they first stand, at the
// end of the layout they must end the message.
class reader {
  public:
    reader(std::string_view category, std::string_view message) : category_(category), message_(message) {}

    // From the message's start again, for another layout.
    void restart() {
        position_ = 0;
        failed_ = false;
        pending_ = nullptr;
        pending_has_words_ = false;
    }

    reader& category(std::string_view words) {
        if (words != category_) failed_ = true;
        return *this;
    }
    // Words given as a literal are passed as one pointer: the layouts hold
    // hundreds of them.
    reader& word(const char* words) { return word(std::string_view(words)); }
    reader& word(std::string_view words) {
        if (pending_ != nullptr && !pending_has_words_) {
            pending_words_ = words;
            pending_has_words_ = true;
            return *this;
        }
        settle();
        take(words);
        return *this;
    }
    reader& text(std::string& value) {
        wait_for_words(value, false);
        return *this;
    }
    reader& name(std::string& value) { return word("\xC2\xAB ").text(value).word(" \xC2\xBB"); }  // « »
    reader& bytes(std::string& value) {
        word("\xC2\xAB ");
        wait_for_words(value, true);
        return word(" \xC2\xBB");
    }
    reader& number(std::int64_t& value) {
        settle();
        const std::string_view rest = message_.substr(position_);
        std::size_t length = rest.starts_with('-') ? 1 : 0;
        const std::size_t first_digit = length;
        while (length < rest.size() && is_digit(rest[length])) ++length;
        const std::string_view digits = rest.substr(first_digit, length - first_digit);
        // As the writer writes it: digits, no zero in front, no "-0".
        if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || (first_digit == 1 && digits == "0") ||
            digits.size() > 18) {
            failed_ = true;
            return *this;
        }
        std::int64_t magnitude = 0;
        for (const char digit : digits) magnitude = magnitude * 10 + (digit - '0');
        value = first_digit == 1 ? -magnitude : magnitude;
        position_ += length;
        return *this;
    }
    reader& milliseconds(double& ms) {
        settle();
        const std::string_view rest = message_.substr(position_);
        std::size_t length = rest.starts_with('-') ? 1 : 0;
        const std::size_t integer_start = length;
        while (length < rest.size() && is_digit(rest[length])) ++length;
        const bool whole_part = length > integer_start && (length == integer_start + 1 || rest[integer_start] != '0');
        if (!whole_part || length + 2 > rest.size() || rest[length] != '.' || !is_digit(rest[length + 1])) {
            failed_ = true;
            return *this;
        }
        length += 2;
        ms = decimal::leading_value(rest.substr(0, length), decimal::number_form::reading);
        position_ += length;
        return *this;
    }
    template <typename value_type, std::size_t count>
    reader& choice(value_type& value, const layout::word_of<value_type> (&table)[count]) {
        settle();
        const std::string_view rest = message_.substr(position_);
        std::size_t longest = 0;
        for (const auto& entry : table) {
            if (rest.starts_with(entry.words) && entry.words.size() > longest) {
                value = entry.value;
                longest = entry.words.size();
            }
        }
        if (longest == 0) failed_ = true;
        position_ += longest;
        return *this;
    }
    reader& letter(std::int64_t& channel) {
        settle();
        const std::string_view rest = message_.substr(position_);
        constexpr std::string_view open = "\xC2\xAB ", close = " \xC2\xBB";
        if (rest.size() < open.size() + 1 + close.size() || !rest.starts_with(open) ||
            rest.substr(open.size() + 1, close.size()) != close || rest[open.size()] < 'A' || rest[open.size()] > 'Z') {
            failed_ = true;
            return *this;
        }
        channel = rest[open.size()] - 'A';
        position_ += open.size() + 1 + close.size();
        return *this;
    }
    void agree(bool same) {
        if (!same) failed_ = true;
    }
    bool present(bool, std::string_view lead) {
        settle();
        return !failed_ && message_.substr(position_).starts_with(lead);
    }

    // Whether the whole message was the layout's.
    bool finish() {
        if (pending_ != nullptr) {
            const std::string_view rest = message_.substr(position_);
            if (pending_has_words_ && !rest.ends_with(pending_words_)) {
                failed_ = true;
            } else {
                fill(rest.substr(0, rest.size() - (pending_has_words_ ? pending_words_.size() : 0)));
                position_ = message_.size();
            }
        }
        return !failed_ && position_ == message_.size();
    }

  private:
    void take(std::string_view words) {
        if (failed_ || !message_.substr(position_).starts_with(words)) {
            failed_ = true;
            return;
        }
        position_ += words.size();
    }
    void wait_for_words(std::string& value, bool escaped) {
        settle();
        pending_ = &value;
        pending_escaped_ = escaped;
    }
    // A free text ends where the words after it first stand.
    void settle() {
        if (pending_ == nullptr) return;
        if (!pending_has_words_) {
            failed_ = true;  // a layout never puts two free parts side by side
            pending_ = nullptr;
            return;
        }
        const std::size_t at = message_.find(pending_words_, position_);
        if (at == std::string_view::npos) {
            failed_ = true;
        } else {
            fill(message_.substr(position_, at - position_));
            position_ = at + pending_words_.size();
        }
        pending_ = nullptr;
        pending_has_words_ = false;
    }
    void fill(std::string_view part) {
        if (!pending_escaped_) {
            pending_->assign(part);
        } else if (const auto bytes = text::unescaped_bytes(part)) {
            // As the writer would show them, every escape in its one form.
            if (text::escaped_bytes(*bytes) != part) failed_ = true;
            *pending_ = *bytes;
        } else {
            failed_ = true;
        }
        pending_ = nullptr;
    }

    std::string_view category_;
    std::string_view message_;
    std::size_t position_ = 0;
    bool failed_ = false;
    std::string* pending_ = nullptr;
    bool pending_escaped_ = false;
    bool pending_has_words_ = false;
    std::string pending_words_;
};

// Each kind is tried in its place of the variant, where its fields are
// read: no copy of them, and one reader for all.
template <std::size_t kind>
bool read_as(reader& r, std::optional<line>& read) {
    r.restart();
    layout::layout_of(r, std::get<kind>(read.emplace(std::in_place_index<kind>)));
    if (r.finish()) return true;
    read.reset();
    return false;
}

template <std::size_t... kinds>
std::optional<line> read_any(std::string_view category, std::string_view message, std::index_sequence<kinds...>) {
    std::optional<line> read;
    reader r(category, message);
    (read_as<kinds>(r, read) || ...);
    return read;
}

// "dddd-dd-dd dd:dd:dd.ddd "
bool starts_with_time(std::string_view text) {
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd.ddd ";
    if (text.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !is_digit(text[i]) : text[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<line> read_line(std::string_view category, std::string_view message) {
    return read_any(category, message, std::make_index_sequence<std::variant_size_v<line>>());
}

std::optional<line_text> read_frame(std::string_view file_line) {
    if (file_line.ends_with('\n')) file_line.remove_suffix(1);
    if (file_line.ends_with('\r')) file_line.remove_suffix(1);
    if (!starts_with_time(file_line)) return std::nullopt;
    const std::string_view rest = file_line.substr(24);
    const std::size_t separator = rest.find(" : ");
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    const std::string_view category = rest.substr(0, separator);
    if (category.find(' ') != std::string_view::npos) return std::nullopt;
    return line_text{std::string(category), std::string(rest.substr(separator + 3))};
}

}  // namespace vardelo::journal
