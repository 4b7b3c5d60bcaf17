/*
 * Follows a journal file as it grows and decides which file that is. The constructor of
 * driver_journal settles on a path, sees that the environment variable names it, and builds the
 * tail that new_lines then reads from. The tail's offset and leftover text carry over from one
 * call to the next, so no byte is taken twice.
 */
#include "journal_reading/journal_tail.h"

#include "driver/environment.h"
#include "journal_reading/file_access.h"

namespace vardelo_host {

std::uintmax_t file_size_or_zero(const std::string& path) { return regular_file_size(path).value_or(0); }

std::vector<journal_line> journal_tail::new_lines() {
    std::vector<journal_line> lines;
    if (!active_) return lines;
    const auto added = file_content_from(path_, offset_);
    if (!added) return lines;
    // Moves only after a successful read, so a failed one is tried again from the same place. The
    // offset also counts the unfinished line, whose text waits in partial_.
    offset_ += added->size();
    partial_ += *added;
    std::size_t start = 0;
    for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
        if (auto line = vardelo::journal::read_frame(std::string_view(partial_).substr(start, end - start))) {
            lines.push_back(std::move(*line));
        }
        start = end + 1;
    }
    // With "ab\ncd" the loop handles "ab", start ends at 3, and "cd" stays for the next call.
    partial_.erase(0, start);
    return lines;
}

std::string journal_file_problem(const std::string& path) {
    const kind_of_path kind = path_kind(path);
    if (kind == kind_of_path::other) return "ce n'est pas un fichier ordinaire";
    if (can_append_to(path)) return {};
    return kind == kind_of_path::regular_file ? "impossible d'y écrire (droits ?)"
                                              : "impossible de le créer (le dossier existe-t-il ?)";
}

driver_journal::driver_journal(const std::optional<std::string>& named_by_option) {
    const auto named = named_by_option ? named_by_option : environment_value(journal_variable.data());
    if (named && !named->empty()) {
        const std::string problem = journal_file_problem(*named);
        // A path that came from the variable itself needs no setting; only the option's does.
        if (problem.empty() && (!named_by_option || set_environment_value(journal_variable.data(), *named))) {
            tail_ = journal_tail(*named, file_size_or_zero(*named));
            return;
        }
        refusal_ = "le journal « " + *named + " » ne peut pas être tenu : " +
                   (problem.empty() ? std::string("variable d'environnement refusée") : problem) +
                   " ; l'outil tient le sien, effacé à la fin";
    }
    const auto own = create_private_temporary_file();
    if (!own || !set_environment_value(journal_variable.data(), *own)) return;
    own_file_ = *own;
    tail_ = journal_tail(own_file_, 0);
}

driver_journal::~driver_journal() {
    if (!own_file_.empty()) remove_file(own_file_);
}

}  // namespace vardelo_host
