#ifndef BASE_FILES_IMPORTANT_FILE_WRITER_H_
#define BASE_FILES_IMPORTANT_FILE_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"

namespace base {

// Writes one file so that readers only ever see its old or its new whole content: the data goes to
// a temporary file "<target name>.<16 hex digits>.tmp" beside the target, which then replaces the
// target in one rename. Writes run on |task_runner| (whose tasks should block shutdown);
// ScheduleWrite coalesces changes that come in quick succession into one write after the commit
// interval.
//
// Writes of one path, from every ImportantFileWriter of the process and whichever thread runs them,
// land in the order in which their data was handed over (ScheduleWrite, WriteNow): a write whose
// data is older than data that has already landed is dropped. A write that fails (the target held
// open by another program for a moment) is tried again after growing pauses and logged as an error
// when it finally fails.
//
// Used on one sequence (the owner's); the posted writes never touch the writer, so it may be
// destroyed while they are pending. When |task_runner| is null or refuses a task (its pool has shut
// down), the write happens on the calling thread instead, so that no committed data is lost.
class ImportantFileWriter {
 public:
  // Gives the data to write; nullopt when there is nothing that can be written.
  class DataSerializer {
   public:
    virtual std::optional<std::string> SerializeData() = 0;

   protected:
    virtual ~DataSerializer() = default;
  };

  static constexpr TimeDelta kDefaultCommitInterval = TimeDelta::FromSeconds(10);

  // Writes |data| to |path| atomically on the calling thread, in one attempt. False (logged with the
  // Windows error) when it could not; the target is then unchanged and no temporary file is left.
  // A successful write also removes the temporary files of |path| that interrupted writes left
  // behind, never one that a running write still holds open.
  static bool WriteFileAtomically(const FilePath& path, std::string_view data);

  // What the writes of |path| already handed over in this process will leave in the file: the data
  // of the newest write posted and not yet finished; nullopt when no write of |path| is under way.
  static std::optional<std::string> GetDataInFlight(const FilePath& path);

  // How long a failed write goes on trying, its pauses added up (about three seconds): what others
  // that wait for a holder of a file to let go of it allow too.
  static TimeDelta GetRetryPeriod();

  // The pauses before each further attempt of a failed write; an empty list restores the default.
  static void SetRetryDelaysForTesting(std::vector<TimeDelta> delays);

  ImportantFileWriter(const FilePath& path, scoped_refptr<SequencedTaskRunner> task_runner,
                      TimeDelta commit_interval = kDefaultCommitInterval);
  ImportantFileWriter(const ImportantFileWriter&) = delete;
  ImportantFileWriter& operator=(const ImportantFileWriter&) = delete;
  // Commits a pending write.
  ~ImportantFileWriter();

  const FilePath& path() const { return path_; }
  TimeDelta commit_interval() const { return commit_interval_; }

  // True while scheduled data has not been handed to a write yet.
  bool HasPendingWrite() const;

  // Posts a write of |data| now, replacing any scheduled one.
  void WriteNow(std::string data);

  // Takes the serializer's data now and writes it after the commit interval, together with
  // whatever is scheduled later within that interval.
  void ScheduleWrite(DataSerializer* serializer);

  // Posts the scheduled write now (nothing when none is pending).
  void DoScheduledWrite();

 private:
  class PathState;
  class PendingData;

  void PostWrite(std::string data, uint64_t version);

  const FilePath path_;
  const scoped_refptr<SequencedTaskRunner> task_runner_;
  const TimeDelta commit_interval_;
  scoped_refptr<PathState> path_state_;
  const scoped_refptr<PendingData> pending_;
};

}  // namespace base

#endif  // BASE_FILES_IMPORTANT_FILE_WRITER_H_
