#ifndef BASE_FILES_IMPORTANT_FILE_WRITER_H_
#define BASE_FILES_IMPORTANT_FILE_WRITER_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"

namespace base {

// Writes one file so that readers only ever see its old or its new whole content: the data goes to
// a temporary file in the same folder, which then replaces the target in one move. Writes run on
// |task_runner| (whose tasks should block shutdown); ScheduleWrite coalesces changes that come in
// quick succession into one write after the commit interval.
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

  // Writes |data| to |path| atomically on the calling thread. False (logged with the Windows error)
  // when it could not; the target is then unchanged and no temporary file is left.
  static bool WriteFileAtomically(const FilePath& path, std::string_view data);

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
  class PendingData;

  void PostWrite(std::string data);

  const FilePath path_;
  const scoped_refptr<SequencedTaskRunner> task_runner_;
  const TimeDelta commit_interval_;
  const scoped_refptr<PendingData> pending_;
};

}  // namespace base

#endif  // BASE_FILES_IMPORTANT_FILE_WRITER_H_
