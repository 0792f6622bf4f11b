#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace velmaris {

// A buffer that writes to a file descriptor and keeps the system's reason
// for the first write that failed: by the end of a run errno has long
// moved on, and the standard C++ streams keep no reason at all. After a
// failure it writes nothing more, so that no later text lands after a gap.
class DescriptorOutput : public std::streambuf {
 public:
  explicit DescriptorOutput(int descriptor);
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;
  ~DescriptorOutput() override;

  // The errno value of the first failed write, or 0.
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  bool Drain();

  int descriptor_;
  int error_ = 0;
  std::array<char, 8192> buffer_{};
};

// Sends std::cout through a DescriptorOutput on the standard output, so
// that the end of the run can name the reason a write failed. Called once,
// before anything is written to std::cout.
void KeepReasonOfStandardOutputFailure();

// For a mode whose reader may stop early (`| head -n 1`): SIGPIPE
// ignored for the rest of the run, so that a write no one reads fails
// with EPIPE, which FinishOutput takes as the reader's end, instead of
// killing the process.
void LetReaderStopEarly();

// The end of a plain-text mode whose text went to `out`, written through
// `output`: flushes it, and when any of the text was lost there (a full
// disk, a closed output) says so on `err` as "velmaris: standard output:
// REASON", the one line every mode ends with for it, and ends with
// kExitFailure where the program would otherwise end with 0 and nothing
// written. A failing `status` stays as it is: the mode has told its own
// failure already. A reader that stopped reading (EPIPE, behind `| head
// -n 1` with SIGPIPE ignored) has had all it wanted: no line, and
// `status`.
int FinishOutput(std::ostream& out, const DescriptorOutput& output, std::ostream& err, int status);

// FinishOutput on std::cout and std::cerr, then the standard output
// closed, so that a failure the system tells only at the close (a file
// server's full disk) is not lost either. Every plain-text mode ends
// through it; nothing may write to std::cout afterwards.
int CloseStandardOutput(int status);

}  // namespace velmaris
