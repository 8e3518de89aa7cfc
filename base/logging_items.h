#ifndef BASE_LOGGING_ITEMS_H_
#define BASE_LOGGING_ITEMS_H_

namespace logging {

// What the header of each log line carries besides severity, file and line: by default the process
// id, the thread id and the local time stamp ("[pid:tid:MMDD/hhmmss.mmm:SEVERITY:file(line)] ");
// with |tick_count| also the milliseconds since Windows started (GetTickCount) after the time
// stamp. Process-wide; takes effect for the lines written after the call.
void SetLogItems(bool process_id, bool thread_id, bool time_stamp, bool tick_count);

}  // namespace logging

#endif  // BASE_LOGGING_ITEMS_H_
