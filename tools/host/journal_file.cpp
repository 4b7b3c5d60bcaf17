#include "journal_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "environment.h"

namespace vardelo_host {
namespace {

std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::uintmax_t file_size_or_zero(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path_of(path), error);
  return error ? 0 : size;
}

std::vector<JournalLine> JournalTail::new_lines() {
  std::vector<JournalLine> lines;
  if (!active_) return lines;
  std::ifstream file(path_of(path_), std::ios::binary);
  if (!file) return lines;
  file.seekg(static_cast<std::streamoff>(offset_));
  std::string added((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  offset_ += added.size();
  partial_ += added;
  std::size_t start = 0;
  for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
    if (auto line = parse_journal_line(std::string_view(partial_).substr(start, end - start))) {
      lines.push_back(std::move(*line));
    }
    start = end + 1;
  }
  partial_.erase(0, start);
  return lines;
}

std::string journal_file_problem(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path_of(path), error);
  const bool exists = std::filesystem::exists(status);
  if (exists && !std::filesystem::is_regular_file(status)) return "ce n'est pas un fichier ordinaire";
  std::ofstream file(path_of(path), std::ios::binary | std::ios::app);
  if (file) return {};
  return exists ? "impossible d'y écrire (droits ?)" : "impossible de le créer (le dossier existe-t-il ?)";
}

DriverJournal::DriverJournal(const std::optional<std::string>& named_by_option) {
  const auto named = named_by_option ? named_by_option : environment_value(journal_variable.data());
  if (named && !named->empty()) {
    const std::string problem = journal_file_problem(*named);
    if (problem.empty() && (!named_by_option || set_environment_value(journal_variable.data(), *named))) {
      tail_ = JournalTail(*named, file_size_or_zero(*named));
      return;
    }
    refusal_ = "le journal « " + *named + " » ne peut pas être tenu : " +
               (problem.empty() ? std::string("variable d'environnement refusée") : problem) +
               " ; l'outil tient le sien, effacé à la fin";
  }
  const auto own = create_private_temporary_file();
  if (!own || !set_environment_value(journal_variable.data(), *own)) return;
  own_file_ = *own;
  tail_ = JournalTail(own_file_, 0);
}

DriverJournal::~DriverJournal() {
  if (own_file_.empty()) return;
  std::error_code error;
  std::filesystem::remove(path_of(own_file_), error);
}

}  // namespace vardelo_host
