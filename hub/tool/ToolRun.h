// One run of the tool for the hub: `varkel` started as a child process with
// an argument vector (never a shell), in a private working directory that
// holds posnet_pl.lng and the exchange file, removed again afterwards. The
// hub's results are the tool's own bytes: its ERROR.PSN, its exchange file
// and its console, which comes through a pipe (a full disk cannot swallow
// it).
//
// Nothing about a run is read from the absence of a file alone. Before the
// tool starts, the run directory gets an ERROR.PSN of the hub's own
// (kErrorFilePlaceholder), which the tool replaces or removes at its start,
// and a read-out's exchange file gets an empty placeholder, which the tool
// deletes before it reads (it writes no file for a read-out with nothing in
// it, and never an empty one). Afterwards each file is found absent (and
// nothing else), read whole, or unreadable with the reason. A run directory
// short of free space is not used.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varkel::hub {

struct ToolRequest {
  std::vector<std::string> arguments;    // the tool's arguments; kExchangeFile stands for the file
  std::vector<std::string> environment;  // NAME=value added to the hub's
  std::optional<std::string> input;      // written as the exchange file before the run
  bool read_output = false;              // the exchange file is read back after the run
  std::string folder_tag;                // named in the run directory's name, so that a later life can find it
  // Runs the reader (varkel-read) in place of the tool, with `list` written
  // as kListFile: the same run folder, files and judgement as the tool's.
  bool reader = false;
  std::optional<std::string> list;
  // `input` as the JSON its submitter parsed it from, in this life only (the
  // journal keeps the text): a procedure reads it rather than parse 10,000
  // items again. Never given to the tool.
  std::shared_ptr<const nlohmann::json> parsed_input;
  // With parsed_input, a sync's: the text of its desired items as `input`
  // holds it, which the record of the desired state holds again.
  std::shared_ptr<const std::string> items_text;
};

// One file of the run as the hub found it after the run.
struct RunFile {
  enum class State { kAbsent, kPresent, kUnreadable };
  State state = State::kAbsent;
  std::string bytes;    // kPresent: the whole file
  std::string problem;  // kUnreadable: why (the system's words)
};

struct ToolOutcome {
  enum class End { kExited, kSignalled, kStopped, kNotStarted };
  End end = End::kNotStarted;
  int exit_code = -1;
  int signal = 0;
  std::string console;          // standard output and error, the first kConsoleLimit bytes
  size_t console_dropped = 0;   // bytes of the console past kConsoleLimit
  std::string console_problem;  // why the console could not be read to its end
  std::string folder_problem;   // why the run directory could not be read after the run
  RunFile error_file;           // ERROR.PSN
  RunFile output;               // the exchange file, when asked for
  std::chrono::milliseconds elapsed{0};
  std::string failure;  // why it did not start or was stopped
};

// The name of the exchange file inside the private directory.
inline constexpr const char* kExchangeFile = "exchange.txt";
// The reader's list of PLU numbers inside the private directory.
inline constexpr const char* kListFile = "plu.txt";
// The hub's own ERROR.PSN, put in place before the tool starts: found after
// the run, it says that the tool never took the run up.
inline constexpr const char* kErrorFilePlaceholder = "varkel-hub: the tool has not begun this run\r\n";
// The request log our device libraries keep for the run (VARKEL_DEVICE_LOG),
// for its progress: beside the exchange file, gone with the run directory.
inline constexpr const char* kRequestLog = "requests.log";
// The bytes of a run's console that the hub keeps; the rest is read and
// dropped, so that a talkative run neither blocks nor fills memory.
inline constexpr size_t kConsoleLimit = 64 * 1024;

// The tool's own ERROR.PSN in the run directory an earlier life of the hub
// left for `folder_tag` in `work_dir` (killed, it could not remove it), or
// nothing: no such directory, no such file, or only the hub's placeholder.
std::optional<std::string> LeftoverErrorFile(const std::filesystem::path& work_dir, const std::string& folder_tag);

// A run's private directory, laid out for the tool (ToolRunner::Lay) and
// removed with everything in it when it goes or at Remove(), whichever is
// first; or, when it could not be laid out, why not.
class RunFolder {
 public:
  RunFolder() = default;
  ~RunFolder() { Remove(); }
  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&& other) noexcept;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  bool Laid() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }
  // Why it is not laid out (a run's failure as ToolOutcome has it).
  const std::string& Problem() const { return problem_; }
  void Remove();

 private:
  friend class ToolRunner;
  std::filesystem::path path_;
  std::string problem_;
};

class ToolRunner {
 public:
  // `min_free_bytes`: the free space the run directory's file system needs,
  // beyond an upload's own bytes, for a run to start. Removes the run
  // directories an earlier life of the hub left in `work_dir` (killed, it
  // could not): real directories named as the hub names its own, never a
  // link or anything else; a hub's `work_dir` is its own.
  ToolRunner(std::filesystem::path varkel, std::filesystem::path posnet_lng, std::filesystem::path work_dir,
             std::uintmax_t min_free_bytes = 0, std::filesystem::path reader = {});

  // Runs the tool once. `stop` is asked now and then; when it says so, or
  // `limit` passes, the tool is stopped (platform::ChildProcess::Stop: on
  // POSIX SIGTERM, SIGKILL a second later).
  ToolOutcome Run(const ToolRequest& request, std::chrono::milliseconds limit, const std::function<bool()>& stop) const;

  // The same in two steps, so that the first can go on while the caller
  // waits for something else: the run directory laid out for `request`
  // (the free space checked, posnet_pl.lng and the placeholders in place),
  // and the run in it, which leaves it to the caller to remove (the
  // outcome read from it first). Lay may throw as Run does; it is safe to
  // call from another thread. A folder not laid out gives a run that did
  // not start, with its problem.
  RunFolder Lay(const ToolRequest& request) const;
  ToolOutcome Run(const RunFolder& folder, const ToolRequest& request, std::chrono::milliseconds limit,
                  const std::function<bool()>& stop) const;

  // The request log the run in `folder` is given (kRequestLog), or nothing
  // when the hub's own environment names a device log (VARKEL_DEVICE_LOG):
  // its runs keep logging there, as its operator asked.
  std::optional<std::filesystem::path> RequestLog(const RunFolder& folder) const;

 private:
  std::filesystem::path varkel_;
  std::filesystem::path reader_;
  std::filesystem::path posnet_lng_;
  std::filesystem::path work_dir_;
  std::uintmax_t min_free_bytes_;
  bool own_device_log_ = false;  // the hub's environment names none of its own
};

}  // namespace varkel::hub
