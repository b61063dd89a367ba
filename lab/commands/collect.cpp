// Finding the scenario files: a folder is walked whole (symbolic links to folders are not
// followed, so a loop of links cannot make the walk endless), and a folder that holds none is
// an error rather than a run that tests nothing.
#include "lab/commands/collect.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lab/text/paths.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

std::string without_trailing_slashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Every *.yaml under `folder`; the walk stops at an error, which is said.
void walk(const std::string& folder, Collected& out) {
  const std::string suite = without_trailing_slashes(folder);
  std::vector<ScenarioFile> found;
  std::size_t yml = 0;
  std::error_code ec;
  const fs::path root = path_of(folder);
  fs::recursive_directory_iterator it(root, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Every *.yaml that is not a folder is run, so that a link to nothing, a pipe or a device
    // so named gets its line and its reason instead of vanishing from the run.
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    const fs::path& p = it->path();
    if (p.extension() == ".yml" && it->is_regular_file(type_ec)) ++yml;
    if (p.extension() != ".yaml") continue;
    found.push_back({utf8_of(p), utf8_of(p.lexically_relative(root)), suite});
  }
  if (ec) {
    out.errors.push_back({folder, folder + ": cannot be read whole (" + ec.message() + ")"});
  } else if (found.empty()) {
    std::string message = "no scenario files (*.yaml) in " + folder;
    if (yml > 0) {
      message += " (" + std::to_string(yml) + (yml == 1 ? " file is" : " files are") +
                 " named *.yml, which is not read as a scenario)";
    }
    out.errors.push_back({folder, message});
  }
  std::sort(found.begin(), found.end(),
            [](const ScenarioFile& a, const ScenarioFile& b) { return a.label < b.label; });
  out.files.insert(out.files.end(), found.begin(), found.end());
}

} // namespace

Collected collect(const std::vector<std::string>& paths) {
  Collected out;
  for (const auto& p : paths) {
    std::error_code ec;
    const fs::file_status st = fs::status(path_of(p), ec);
    if (st.type() == fs::file_type::not_found) {
      out.errors.push_back({p, p + ": no such file or folder"});
    } else if (ec) {
      out.errors.push_back({p, p + ": cannot be read (" + ec.message() + ")"});
    } else if (st.type() == fs::file_type::directory) {
      walk(p, out);
    } else {
      const fs::path file = path_of(p);
      const std::string folder = utf8_of(file.parent_path());
      out.files.push_back({p, utf8_of(file.filename()), folder.empty() ? "." : folder});
    }
  }
  return out;
}

} // namespace lab
