/*
 * Makes a file URL; the path's leading slash supplies the third.
 */
#include "common/percent.hpp"
#include "shell.hpp"

namespace tovra::desktop {

std::string file_url(std::string_view absolute_path) { return "file://" + percent_encode(absolute_path, "/"); }

}  // namespace tovra::desktop
