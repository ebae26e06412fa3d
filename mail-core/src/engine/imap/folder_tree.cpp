#include "engine/imap/folder_tree.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/imap/mailbox_name.hpp"

namespace tovra::imap {
namespace {

using Index = std::size_t;

// The nearest ancestor of folders[i] that the list holds.
std::optional<Index> listed_ancestor(const std::vector<Folder>& folders, Index i,
                                     const std::unordered_map<std::string_view, Index>& by_path) {
  const std::string_view path = folders[i].path;
  const std::string_view delimiter = folders[i].delimiter;
  if (delimiter.empty()) return std::nullopt;
  for (std::size_t end = path.rfind(delimiter); end != std::string_view::npos && end > 0;
       end = path.rfind(delimiter, end - 1)) {
    auto found = by_path.find(path.substr(0, end));
    if (found != by_path.end() && found->second != i) return found->second;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Folder> arrange_folder_tree(std::vector<Folder> folders) {
  const Index count = folders.size();
  std::vector<Index> sorted(count);
  std::iota(sorted.begin(), sorted.end(), Index{0});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](Index a, Index b) { return folder_order(folders[a], folders[b]); });

  std::unordered_map<std::string_view, Index> by_path;
  for (Index i = 0; i < count; ++i) by_path.emplace(folders[i].path, i);
  std::vector<std::optional<Index>> parent(count);
  for (Index i = 0; i < count; ++i) parent[i] = listed_ancestor(folders, i, by_path);

  // Children in folder_order, because they are gathered in that order.
  std::vector<std::vector<Index>> children(count);
  std::vector<Index> top;
  for (Index i : sorted) (parent[i] ? children[*parent[i]] : top).push_back(i);

  // Names first: a name below a missing parent is read from the parent's path.
  std::vector<std::string> names(count);
  for (Index i = 0; i < count; ++i) {
    const Folder& folder = folders[i];
    const std::size_t above = parent[i] ? folders[*parent[i]].path.size() + folder.delimiter.size() : 0;
    const std::string_view below = std::string_view(folder.path).substr(std::min(above, folder.path.size()));
    const bool skips_a_level = !folder.delimiter.empty() && below.find(folder.delimiter) != std::string_view::npos;
    names[i] = skips_a_level ? mailbox_display_name(below) : folder.name;
  }

  // Depth first, without recursion: a server's nesting is not ours to bound.
  struct Visit {
    Index index;
    std::uint32_t depth;
  };
  std::vector<Visit> pending;
  for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back({*it, 0});
  std::vector<Folder> out;
  out.reserve(count);
  while (!pending.empty()) {
    const Visit visit = pending.back();
    pending.pop_back();
    const std::vector<Index>& under = children[visit.index];
    for (auto it = under.rbegin(); it != under.rend(); ++it) pending.push_back({*it, visit.depth + 1});
    Folder folder = std::move(folders[visit.index]);
    folder.depth = visit.depth;
    folder.name = std::move(names[visit.index]);
    out.push_back(std::move(folder));
  }
  return out;
}

}  // namespace tovra::imap
