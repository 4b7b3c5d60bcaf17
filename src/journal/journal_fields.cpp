// The layouts of journal_layout.h walked for the fields alone.
#include "journal/journal_fields.h"

#include <cstdint>

#include "base/decimal_text.h"
#include "base/escaped_bytes.h"
#include "journal/journal_layout.h"

namespace vardelo::journal {

namespace {

// In the order of the alternatives of `line`.
constexpr std::string_view kind_names[] = {
    "library_loaded",
    "library_unloaded",
    "port_listed",
    "port_not_listed",
    "candidates_absent",
    "question_asked",
    "question_answered",
    "question_cancelled",
    "question_ended",
    "port_opening",
    "no_port_name",
    "link_lost",
    "blanks_removed",
    "command_sent",
    "reply_received",
    "reading_given",
    "turn_given",
    "no_link_reading",
    "no_reply_reading",
    "device_gone_reading",
    "cut_reply_reading",
    "line_on_its_way_reading",
    "interrupted_reply_reading",
    "other_channel_reading",
    "unusable_reply_reading",
    "not_measured_yet",
    "channel_refused",
};
// This compares only the counts: two names swapped in the table would still compile and label each
// other's lines. A new kind needs its name at the same position as its alternative in the variant.
static_assert(std::size(kind_names) == std::variant_size_v<line>, "a name for every kind of line");

// Collects the fields as texts while a layout is walked. Fixed words, categories and letters add
// nothing, so the result holds the fields alone, in layout order.
struct lister {
    std::vector<std::string> fields;

    lister& category(std::string_view) { return *this; }
    lister& word(const char*) { return *this; }
    lister& word(std::string_view) { return *this; }
    lister& text(const std::string& value) {
        fields.push_back(value);
        return *this;
    }
    lister& name(const std::string& value) { return text(value); }
    lister& bytes(const std::string& value) { return text(text::escaped_bytes(value)); }
    lister& number(std::int64_t value) { return text(decimal::integer_text(value)); }
    lister& milliseconds(double ms) { return text(journal::milliseconds(ms)); }
    // A value missing from the table adds no text, so any later fields move up one place.
    template <typename value_type, std::size_t count>
    lister& choice(value_type value, const layout::word_of<value_type> (&table)[count]) {
        for (const auto& entry : table) {
            if (entry.value == value) fields.emplace_back(entry.name);
        }
        return *this;
    }
    lister& letter(std::int64_t) { return *this; }
    void agree(bool) {}
    // Here the line's own values are known, so the layout's condition decides whether an optional
    // part is listed.
    bool present(bool when, std::string_view) const { return when; }
};

// The reverse walk: the same layout, given a line to write into, takes one text per field. A
// failure does not stop the walk; it stays recorded until fill looks at it. The texts are only
// referenced and must outlive the filler.
struct filler {
    const std::vector<std::string>& fields;
    std::size_t next = 0;
    bool failed = false;

    const std::string* take() {
        if (next == fields.size()) {
            failed = true;
            return nullptr;
        }
        return &fields[next++];
    }
    filler& category(std::string_view) { return *this; }
    filler& word(const char*) { return *this; }
    filler& word(std::string_view) { return *this; }
    filler& text(std::string& value) {
        if (const std::string* field = take()) value = *field;
        return *this;
    }
    filler& name(std::string& value) { return text(value); }
    filler& bytes(std::string& value) {
        if (const std::string* field = take()) {
            if (const auto bytes = text::unescaped_bytes(*field)) {
                value = *bytes;
            } else {
                failed = true;
            }
        }
        return *this;
    }
    filler& number(std::int64_t& value) {
        const std::string* field = take();
        if (field == nullptr) return *this;
        // One sign is dropped, so "-" leaves no digits and "--5" leaves a non-digit; both are
        // refused. Eighteen digits at most keep the sum below from overflowing 64 bits: "-42"
        // gives 4, then 42, then -42.
        const std::string_view digits = std::string_view(*field).substr(field->starts_with('-') ? 1 : 0);
        if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) {
            failed = true;
            return *this;
        }
        std::int64_t magnitude = 0;
        for (const char digit : digits) magnitude = magnitude * 10 + (digit - '0');
        value = field->starts_with('-') ? -magnitude : magnitude;
        return *this;
    }
    filler& milliseconds(double& ms) {
        const std::string* field = take();
        if (field == nullptr) return *this;
        // Letters and blanks are turned away here, so no exponent or "NaN" gets through to
        // leading_value.
        if (field->empty() || field->find_first_not_of("-.0123456789") != std::string::npos) {
            failed = true;
        } else {
            ms = decimal::leading_value(*field, decimal::number_form::reading);
        }
        return *this;
    }
    template <typename value_type, std::size_t count>
    filler& choice(value_type& value, const layout::word_of<value_type> (&table)[count]) {
        const std::string* field = take();
        if (field == nullptr) return *this;
        for (const auto& entry : table) {
            if (entry.name == *field) {
                value = entry.value;
                return *this;
            }
        }
        failed = true;
        return *this;
    }
    // Takes no text: doing so would shift every field after it.
    filler& letter(std::int64_t&) { return *this; }
    void agree(bool) {}
    // The condition passed in rests on default values and says nothing yet, so texts left over
    // mean the part is there. This holds only while no required field follows an optional part,
    // since its text would be mistaken for the part's.
    bool present(bool, std::string_view) const { return next < fields.size(); }
};

template <typename kind>
bool fill(std::string_view name, const std::vector<std::string>& fields, std::optional<line>& made) {
    // A default line of this kind gives its index in the variant, hence its name. False lets the
    // search go on to the next kind.
    if (kind_names[line(kind{}).index()] != name) return false;
    kind values{};
    filler f{fields};
    layout::layout_of(f, values);
    // True with nothing made ends the search: three texts for a kind that takes two leave next at
    // 2, and the caller gets no line.
    if (f.failed || f.next != fields.size()) return true;  // the kind, but not its fields
    made = std::move(values);
    return true;
}

// Tries the kinds in variant order and stops at the first whose name matches, filled or not.
template <std::size_t... kinds>
std::optional<line> fill_any(std::string_view name, const std::vector<std::string>& fields,
                             std::index_sequence<kinds...>) {
    std::optional<line> made;
    (fill<std::variant_alternative_t<kinds, line>>(name, fields, made) || ...);
    return made;
}

}  // namespace

std::string_view kind_name(const line& any) { return kind_names[any.index()]; }

std::vector<std::string> field_texts(const line& any) {
    lister l;
    std::visit([&l](const auto& fields) { layout::layout_of(l, fields); }, any);
    // A member is not moved implicitly on return; without std::move the texts would be copied.
    return std::move(l.fields);
}

std::optional<line> line_from_fields(std::string_view kind, const std::vector<std::string>& fields) {
    return fill_any(kind, fields, std::make_index_sequence<std::variant_size_v<line>>());
}

}  // namespace vardelo::journal
