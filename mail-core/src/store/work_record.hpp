#pragma once
// Files a long job keeps on disk until its result is in place (a year
// archive's temporary zip and the spool folder of its messages, both holding
// mail) are recorded in <config dir>/unfinished/ for as long as the job runs,
// under a lock the job holds. A job that is killed leaves its record
// unlocked: the next start removes what the record names. A live job's
// record stays locked, so its files are never touched.

#include <filesystem>
#include <optional>
#include <vector>

#include "common/result.hpp"

namespace tovra {

inline constexpr const char* kUnfinishedFolderName = "unfinished";

// <config dir>/unfinished.
std::filesystem::path unfinished_work_folder(const std::filesystem::path& config_dir);

class WorkRecord {
 public:
  // Takes the record of key (the file the job writes) without waiting: one
  // job per key at a time. What a killed job of the same key left is removed
  // first. None when a live job holds it. Errors: "could not record
  // {record}: {}".
  static Result<std::optional<WorkRecord>> begin(const std::filesystem::path& config_dir,
                                                 const std::filesystem::path& key);

  // Names what goes should the job die: files, each with the temporaries a
  // library makes beside it (remove_with_temporaries), and folders with all
  // they hold. Replaces what was named before; on disk when it returns.
  // Errors: "could not record {record}: {}".
  Status name(const std::vector<std::filesystem::path>& files, const std::vector<std::filesystem::path>& folders);

  WorkRecord(WorkRecord&& other) noexcept;
  WorkRecord& operator=(WorkRecord&&) = delete;
  WorkRecord(const WorkRecord&) = delete;
  WorkRecord& operator=(const WorkRecord&) = delete;
  // The record goes; what it names is the job's to keep or remove.
  ~WorkRecord();

 private:
  WorkRecord(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

// Removes what the records of killed jobs name, and those records, and logs
// "Removed what an interrupted job left behind: {paths}" for each record
// that named something still there. Records of live jobs stay.
void sweep_unfinished_work(const std::filesystem::path& config_dir);

// Removes the file at path and the temporaries a library makes beside it
// while writing it: "{name}.XXXXXX" with six letters or digits (libzip's).
void remove_with_temporaries(const std::filesystem::path& path);

}  // namespace tovra
