#include "cli/standard_output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string_view>

#include "base/exit_status.hpp"
#include "platform/write_whole.hpp"

namespace velmaris {
namespace {

int StatusAfterLoss(std::ostream& err, int status, int error) {
  err << "velmaris: standard output: " << std::strerror(error) << '\n' << std::flush;
  return status == kExitNormal ? kExitFailure : status;
}

DescriptorOutput* standardOutput = nullptr;

}  // namespace

DescriptorOutput::DescriptorOutput(int descriptor) : descriptor_(descriptor) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorOutput::~DescriptorOutput() { (void)Drain(); }

bool DescriptorOutput::Drain() {
  if (error_ == 0)
    error_ = WriteWhole(descriptor_, std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorOutput::xsputn(const char* text, std::streamsize count) {
  std::streamsize taken = 0;
  while (taken < count) {
    if (pptr() == epptr() && !Drain()) break;
    const std::streamsize room = epptr() - pptr();
    const std::streamsize part = std::min(room, count - taken);
    std::memcpy(pptr(), text + taken, static_cast<std::size_t>(part));
    pbump(static_cast<int>(part));
    taken += part;
  }
  return taken;
}

int DescriptorOutput::sync() { return Drain() ? 0 : -1; }

void KeepReasonOfStandardOutputFailure() {
  // Never destroyed: std::cout is flushed at exit, after every static of
  // this program has gone.
  if (standardOutput == nullptr) standardOutput = new DescriptorOutput(STDOUT_FILENO);
  std::cout.rdbuf(standardOutput);
}

void LetReaderStopEarly() { (void)std::signal(SIGPIPE, SIG_IGN); }

int FinishOutput(std::ostream& out, const DescriptorOutput& output, std::ostream& err, int status) {
  out.flush();
  const int error = output.Error();
  if (error == 0 || error == EPIPE) return status;
  return StatusAfterLoss(err, status, error);
}

int CloseStandardOutput(int status) {
  KeepReasonOfStandardOutputFailure();
  const int finished = FinishOutput(std::cout, *standardOutput, std::cerr, status);
  if (standardOutput->Error() != 0) return finished;
  // Closed from the start with nothing to write is no loss.
  errno = 0;
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF) return StatusAfterLoss(std::cerr, status, errno);
  return status;
}

}  // namespace velmaris
