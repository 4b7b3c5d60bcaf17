// journal_lines: the driver's journal lines for the tests' scripts, through
// the library's own contract (src/journal): they read and make journal
// lines only here, never with words of their own.
//
//   journal_lines read FILE
//       each line of the journal file as a JSON array of texts: its kind and
//       its fields (journal/journal_fields.h), ["unknown", "<category> :
//       <message>"] for a line of no kind, ["no_frame", "<text>"] for one
//       without the time and category in front
//   journal_lines build KIND [FIELD...] [-- KIND [FIELD...]]...
//       the "<category> : <message>" of each line, one a line
//
// Exit status 0; 1 when a file cannot be read or fields are not a kind's;
// 2 for a wrong command line.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "journal/journal_fields.h"
#include "journal/journal_lines.h"

namespace {

namespace journal = vardelo::journal;

std::string json_text(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void print_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i == 0 ? "" : ", ") + json_text(texts[i]);
    std::printf("%s]\n", out.c_str());
}

int read_file(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "journal_lines: cannot read %s\n", path);
        return 1;
    }
    for (std::string text; std::getline(file, text);) {
        const auto framed = journal::read_frame(text);
        if (!framed) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            print_array({"no_frame", text});
            continue;
        }
        const auto read = journal::read_line(framed->category, framed->message);
        if (!read) {
            print_array({"unknown", framed->category + " : " + framed->message});
            continue;
        }
        std::vector<std::string> texts{std::string(journal::kind_name(*read))};
        for (std::string& field : journal::field_texts(*read)) texts.push_back(std::move(field));
        print_array(texts);
    }
    return 0;
}

int build(int argc, char** argv) {
    for (int next = 2; next < argc;) {
        const std::string kind = argv[next++];
        std::vector<std::string> fields;
        while (next < argc && std::string(argv[next]) != "--") fields.emplace_back(argv[next++]);
        ++next;  // the "--"
        const auto line = journal::line_from_fields(kind, fields);
        if (!line) {
            std::fprintf(stderr, "journal_lines: no line %s with %zu fields like these\n", kind.c_str(), fields.size());
            return 1;
        }
        const journal::line_text text = journal::text_of(*line);
        std::printf("%s : %s\n", text.category.c_str(), text.message.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "read" && argc == 3) return read_file(argv[2]);
    if (command == "build" && argc > 2) return build(argc, argv);
    std::fprintf(stderr, "usage: journal_lines read FILE | build KIND [FIELD...] [-- KIND [FIELD...]]...\n");
    return 2;
}
