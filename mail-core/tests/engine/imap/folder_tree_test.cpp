// The tree people see: every folder under its parent, at its depth, whatever
// the roles and names of the folders around it.

#include "engine/imap/folder_tree.hpp"

#include <gtest/gtest.h>

namespace tovra::imap {
namespace {

struct Row {
  std::uint32_t depth;
  std::string path;
  std::string name;
  // Lets EXPECT_EQ compare whole vectors of rows, so order, depth and name are checked in one go.
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.depth << " " << row.path << " (" << row.name << ")"; }

struct TreeCase {
  const char* name;
  std::vector<ListData> listed;  // in the server's order
  std::vector<Row> shown;
};

ListData box(std::string path, std::vector<std::string> attributes = {}, std::string delimiter = "/") {
  return ListData{std::move(attributes), std::move(delimiter), std::move(path)};
}

class FolderTree : public ::testing::TestWithParam<TreeCase> {};

// Takes the same two steps as a real listing: folders_from_list turns LIST data into folders, then
// arrange_folder_tree orders them and sets the depth. The "/" is the fallback for folders listed
// without a delimiter; box gives each folder one.
TEST_P(FolderTree, EachFolderFollowsItsParent) {
  const TreeCase& c = GetParam();
  std::vector<Row> shown;
  for (const Folder& folder : arrange_folder_tree(folders_from_list(c.listed, "/"))) {
    shown.push_back({folder.depth, folder.path, folder.name});
  }
  EXPECT_EQ(shown, c.shown);
}

// Depth counts listed ancestors, not path segments. With "A" listed but not "A/B" or "A/B/C", the
// folder "A/B/C/D" gets depth 1 and the name "B/C/D", the part of its path below the nearest
// listed ancestor, and "A/B/C/D/F" gets depth 2. With no listed ancestor at all, as for
// "Lists/debian-devel", the depth is 0 and the name is the whole path. Sorting uses the decoded
// name: "&ZeVnLIqe-" comes last, though "&" sorts before the letters. "Kaputt&AP" has no closing
// "-", so it is not valid modified UTF-7 and is shown unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, FolderTree,
    ::testing::Values(
        TreeCase{"nested_under_role_folders",
                 {box("Trash"), box("Archive/2024"), box("Work"), box("INBOX"), box("Archive/2023"), box("Sent"),
                  box("Archive"), box("Archive/Sent")},
                 {{0, "INBOX", "INBOX"},
                  {0, "Sent", "Sent"},
                  {0, "Archive", "Archive"},
                  // Under a parent too the well-known names lead, then by name.
                  {1, "Archive/Sent", "Sent"},
                  {1, "Archive/2023", "2023"},
                  {1, "Archive/2024", "2024"},
                  {0, "Trash", "Trash"},
                  {0, "Work", "Work"}}},
        TreeCase{"deeper_levels",
                 {box("Work/Projects/Q1/Notes"), box("Play"), box("Work/Projects"), box("Work"), box("Work/Admin"),
                  box("Work/Projects/Q1"), box("Work-old")},
                 {{0, "Play", "Play"},
                  {0, "Work", "Work"},
                  {1, "Work/Admin", "Admin"},
                  {1, "Work/Projects", "Projects"},
                  {2, "Work/Projects/Q1", "Q1"},
                  {3, "Work/Projects/Q1/Notes", "Notes"},
                  // "-" sorts before "/" but does not come between Work and its folders.
                  {0, "Work-old", "Work-old"}}},
        TreeCase{"parent_not_listed_shows_at_the_top_by_its_path",
                 {box("Newsletters"), box("Lists/debian-user"), box("Later"), box("Lists/debian-devel"),
                  box("INBOX")},
                 {{0, "INBOX", "INBOX"},
                  {0, "Later", "Later"},
                  {0, "Lists/debian-devel", "Lists/debian-devel"},
                  {0, "Lists/debian-user", "Lists/debian-user"},
                  {0, "Newsletters", "Newsletters"}}},
        TreeCase{"middle_level_not_listed_shows_under_the_nearest_ancestor",
                 {box("A/B/C/D"), box("A/E"), box("A"), box("A/B/C/D/F")},
                 {{0, "A", "A"}, {1, "A/B/C/D", "B/C/D"}, {2, "A/B/C/D/F", "F"}, {1, "A/E", "E"}}},
        TreeCase{"dot_delimiter_everything_under_inbox",
                 {box("INBOX.Work.2024", {}, "."), box("INBOX.Trash", {}, "."), box("INBOX", {}, "."),
                  box("INBOX.Work", {}, "."), box("INBOX.Sent", {}, "."), box("INBOX.Drafts", {}, "."),
                  box("INBOX.Ablage", {}, ".")},
                 {{0, "INBOX", "INBOX"},
                  {1, "INBOX.Drafts", "Drafts"},
                  {1, "INBOX.Sent", "Sent"},
                  {1, "INBOX.Trash", "Trash"},
                  {1, "INBOX.Ablage", "Ablage"},
                  {1, "INBOX.Work", "Work"},
                  {2, "INBOX.Work.2024", "2024"}}},
        TreeCase{"a_parent_that_holds_no_mail_keeps_its_folders",
                 {box("INBOX"), box("[Gmail]", {"\\Noselect", "\\HasChildren"}), box("[Gmail]/All Mail", {"\\All"}),
                  box("[Gmail]/Drafts", {"\\Drafts"}), box("[Gmail]/Sent Mail", {"\\Sent"}),
                  box("[Gmail]/Trash", {"\\Trash"}), box("Label")},
                 {{0, "INBOX", "INBOX"},
                  {0, "[Gmail]", "[Gmail]"},
                  {1, "[Gmail]/Drafts", "Drafts"},
                  {1, "[Gmail]/Sent Mail", "Sent Mail"},
                  {1, "[Gmail]/All Mail", "All Mail"},
                  {1, "[Gmail]/Trash", "Trash"},
                  {0, "Label", "Label"}}},
        TreeCase{"names_decoded_and_sorted_as_read",
                 {box("&ZeVnLIqe-"), box("Zeug"), box("Entw&APw-rfe"), box("Entwurf"), box("Entw&APw-rfe/Alt"),
                  box("Kaputt&AP")},
                 {{0, "Entwurf", "Entwurf"},
                  {0, "Entw&APw-rfe", "Entw\xC3\xBC" "rfe"},
                  {1, "Entw&APw-rfe/Alt", "Alt"},
                  {0, "Kaputt&AP", "Kaputt&AP"},
                  {0, "Zeug", "Zeug"},
                  {0, "&ZeVnLIqe-", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}}},
        TreeCase{"orphan_decoded_by_its_whole_path",
                 {box("Entw&APw-rfe/2024"), box("INBOX")},
                 {{0, "INBOX", "INBOX"}, {0, "Entw&APw-rfe/2024", "Entw\xC3\xBC" "rfe/2024"}}},
        TreeCase{"nothing", {}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// The table above compares just depth, path and name; this one compares whole folders. The child
// is given before its parent, so the two must swap places while role, selectable flag, total 7 and
// unseen 2 stay with "Archive/2024".
TEST(FolderTree, CountsAndFlagsTravelWithTheirFolder) {
  std::vector<Folder> folders = {{"Archive/2024", "2024", "/", FolderRole::other, 1, true, 7, 2},
                                 {"Archive", "Archive", "/", FolderRole::archive, 0, false, 0, 0}};
  EXPECT_EQ(arrange_folder_tree(folders),
            (std::vector<Folder>{{"Archive", "Archive", "/", FolderRole::archive, 0, false, 0, 0},
                                 {"Archive/2024", "2024", "/", FolderRole::other, 1, true, 7, 2}}));
}

}  // namespace
}  // namespace tovra::imap
