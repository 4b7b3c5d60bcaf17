// The journal's lines built from their fields: the layouts of
// journal_layout.h run by a writer.
#include "journal/journal_lines.h"

#include "base/decimal_text.h"
#include "base/escaped_bytes.h"
#include "journal/journal_layout.h"

namespace vardelo::journal {

namespace {

// Runs a layout forwards: each step appends to `out` in call order and hands the writer back, so
// the steps chain. The category stays out of `out`, since framed_line joins it to the message with
// its own separator.
struct writer {
    // A view, not a copy: the words must outlive the writer, as the layouts' constants do.
    std::string_view category_words;
    std::string out;

    writer& category(std::string_view words) {
        category_words = words;
        return *this;
    }
    // Words given as a literal are passed as one pointer: the layouts hold
    // hundreds of them.
    writer& word(const char* words) {
        out.append(words);
        return *this;
    }
    writer& word(std::string_view words) {
        out.append(words);
        return *this;
    }
    // Written as it stands. A reader ends it where the layout's next words first appear: a version
    // "1.0, beta" would come back as "1.0", and the number due next would fail on "beta".
    writer& text(const std::string& value) {
        out.append(value);
        return *this;
    }
    writer& name(const std::string& value) { return word("\xC2\xAB ").text(value).word(" \xC2\xBB"); }  // « »
    // Escaped first, then quoted; the reader accepts only the escapes this call would produce.
    writer& bytes(const std::string& value) { return name(vardelo::text::escaped_bytes(value)); }
    writer& number(std::int64_t value) { return text(decimal::integer_text(value)); }
    // Qualified, because the plain name would find this member instead of the function.
    writer& milliseconds(double ms) { return text(journal::milliseconds(ms)); }
    template <typename value_type, std::size_t count>
    writer& choice(value_type value, const layout::word_of<value_type> (&table)[count]) {
        // A value missing from the table adds no words, so each enumerator needs its entry, and
        // only one.
        for (const auto& entry : table) {
            if (entry.value == value) out.append(entry.words);
        }
        return *this;
    }
    writer& letter(std::int64_t channel) { return name(letter_of_channel(channel)); }
    // Nothing to check here: the layouts pass a copy of the very channel they compare it with.
    void agree(bool) const {}
    // The lead is ignored, as the layout writes it itself inside the optional part.
    bool present(bool when, std::string_view) const { return when; }
};

}  // namespace

// Defined here and not in the header, so a new kind also needs its instantiation below, or its
// callers will not link.
template <typename kind>
line_text text_of(const kind& fields) {
    writer w;
    layout::layout_of(w, fields);
    return {std::string(w.category_words), std::move(w.out)};
}

// Every kind, for the callers that name one.
template line_text text_of(const library_loaded&);
template line_text text_of(const library_unloaded&);
template line_text text_of(const port_listed&);
template line_text text_of(const port_not_listed&);
template line_text text_of(const candidates_absent&);
template line_text text_of(const question_asked&);
template line_text text_of(const question_answered&);
template line_text text_of(const question_cancelled&);
template line_text text_of(const question_ended&);
template line_text text_of(const port_opening&);
template line_text text_of(const no_port_name&);
template line_text text_of(const link_lost&);
template line_text text_of(const blanks_removed&);
template line_text text_of(const command_sent&);
template line_text text_of(const reply_received&);
template line_text text_of(const reading_given&);
template line_text text_of(const turn_given&);
template line_text text_of(const no_link_reading&);
template line_text text_of(const no_reply_reading&);
template line_text text_of(const device_gone_reading&);
template line_text text_of(const cut_reply_reading&);
template line_text text_of(const line_on_its_way_reading&);
template line_text text_of(const interrupted_reply_reading&);
template line_text text_of(const other_channel_reading&);
template line_text text_of(const unusable_reply_reading&);
template line_text text_of(const not_measured_yet&);
template line_text text_of(const channel_refused&);

// read_frame takes the time as exactly 24 characters, the last a space, hence the fixed widths.
std::string framed_line(const local_time& at, const line_text& text, std::string_view line_end) {
    using decimal::integer_text;
    std::string line = integer_text(at.year, 4) + "-" + integer_text(at.month, 2) + "-" + integer_text(at.day, 2) +
                       " " + integer_text(at.hour, 2) + ":" + integer_text(at.minute, 2) + ":" +
                       integer_text(at.second, 2) + "." + integer_text(at.millisecond, 3) + " ";
    // The 3 is the length of " : ".
    line.reserve(line.size() + text.category.size() + 3 + text.message.size() + line_end.size());
    // read_frame splits at the first " : ", so the message may hold another, as that of
    // blanks_removed does, but the category must be neither empty nor contain a space.
    line.append(text.category).append(" : ").append(text.message).append(line_end);
    return line;
}

}  // namespace vardelo::journal
