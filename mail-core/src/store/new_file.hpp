#pragma once
// Saving a file into a folder the user chose without ever replacing what is
// there: the name itself when it is free, else "{stem} ({n}){extension}".

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra {

// The n-th alternative of a name: the stem (the name without its last
// extension; a name whose only dot leads it is all stem), " (n)", then the
// extension. "report.pdf" → "report (3).pdf", "archive.tar.gz" →
// "archive.tar (2).gz", "README" → "README (2)".
std::string numbered_file_name(std::string_view name, unsigned n);

// Creates folder with its missing ancestors, then a new file in it under
// name or the first free numbered_file_name (n = 2, 3, …). Each candidate is
// created exclusively, so an existing file, folder or link is never replaced
// or followed, and two saves at once never take the same name; a write that
// fails removes the file it created. Gives the path written. A name that is
// not one plain file name is refused; a name that would become one of the
// own files of config_dir (a journal of the mail cache, an outbox entry) is
// refused with "could not write {path}: {reason}" (OwnFiles); other errors
// are the system's text.
Result<std::filesystem::path> write_new_file(const std::filesystem::path& config_dir,
                                             const std::filesystem::path& folder, std::string_view name,
                                             std::string_view bytes);

}  // namespace tovra
