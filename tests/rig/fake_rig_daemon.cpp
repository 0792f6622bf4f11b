#include "rig/fake_rig_daemon.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>

namespace velmaris::testing {

namespace {

[[noreturn]] void ThrowSystemError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void SendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t sent = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the client has gone; its end shows on the next read
    done += static_cast<std::size_t>(sent);
  }
}

}  // namespace

FakeRigDaemon::FakeRigDaemon(std::uint16_t port) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) ThrowSystemError("socket");
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0) {
    const int error = errno;
    close(listener_);
    throw std::system_error(error, std::generic_category(), "bind 127.0.0.1:" + std::to_string(port));
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ThrowSystemError("pipe2");
  wakeRead_ = ends[0];
  wakeWrite_ = ends[1];
  thread_ = std::thread([this] { Run(); });
}

FakeRigDaemon::~FakeRigDaemon() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
  for (const Client& client : clients_) close(client.fd);
  close(listener_);
  close(wakeRead_);
  close(wakeWrite_);
}

void FakeRigDaemon::Wake() const {
  const char byte = 1;
  // A full pipe already holds a wake-up, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
}

void FakeRigDaemon::SetResponder(Responder responder) {
  const std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void FakeRigDaemon::ReplyToEverything(const FakeReply& reply) {
  SetResponder([reply](const std::string&) { return reply; });
}

void FakeRigDaemon::OnLine(std::function<void(const std::string&)> observer) {
  const std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void FakeRigDaemon::DropConnections() {
  {
    const std::lock_guard lock(mutex_);
    dropRequested_ = true;
  }
  Wake();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !dropRequested_; });
}

std::vector<std::string> FakeRigDaemon::Lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

bool FakeRigDaemon::WaitForLines(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
}

bool FakeRigDaemon::WaitForNoConnection(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return open_ == 0; });
}

int FakeRigDaemon::ConnectionsAccepted() const {
  const std::lock_guard lock(mutex_);
  return accepted_;
}

void FakeRigDaemon::SetVfoMode(bool on) {
  const std::lock_guard lock(mutex_);
  vfoMode_ = on;
}

FakeReply FakeRigDaemon::Answer(const std::string& line) { return Receiver(line); }

std::string FakeRigDaemon::Frequency() const {
  const std::lock_guard lock(mutex_);
  return frequency_;
}

std::string FakeRigDaemon::Mode() const {
  const std::lock_guard lock(mutex_);
  return mode_ + " " + passband_;
}

void FakeRigDaemon::Run() {
  for (;;) {
    std::vector<pollfd> watched = {{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Client& client : clients_) watched.push_back({client.fd, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) return;
    char drained[64];
    while (read(wakeRead_, drained, sizeof drained) > 0) {
    }
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (dropRequested_) {
        for (const Client& client : clients_) close(client.fd);
        clients_.clear();
        open_ = 0;
        dropRequested_ = false;
        changed_.notify_all();
        continue;
      }
    }
    // The clients first, as polled: an accepted one joins the next round.
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      if (watched[i + 2].revents == 0) continue;
      if (Serve(clients_[i])) continue;
      close(clients_[i].fd);
      clients_[i].fd = -1;
    }
    std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
    {
      const std::lock_guard lock(mutex_);
      open_ = static_cast<int>(clients_.size());
      changed_.notify_all();
    }
    if (watched[1].revents & POLLIN) Accept();
  }
}

void FakeRigDaemon::Accept() {
  const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Each reply goes at once, not held back for the one before to be acknowledged.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  clients_.push_back({fd, {}});
  const std::lock_guard lock(mutex_);
  ++accepted_;
  open_ = static_cast<int>(clients_.size());
  changed_.notify_all();
}

bool FakeRigDaemon::Serve(Client& client) {
  char buffer[1024];
  const ssize_t got = read(client.fd, buffer, sizeof buffer);
  if (got <= 0) return got < 0 && errno == EINTR;
  client.pending.append(buffer, static_cast<std::size_t>(got));
  for (std::size_t end = client.pending.find('\n'); end != std::string::npos; end = client.pending.find('\n')) {
    const std::string line = client.pending.substr(0, end);
    client.pending.erase(0, end + 1);
    FakeReply reply;
    {
      std::unique_lock lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
      const auto observer = observer_;
      const auto responder = responder_;
      lock.unlock();
      if (observer) observer(line);
      reply = responder ? responder(line) : Receiver(line);
    }
    if (reply.splitAt > 0 && reply.splitAt < reply.text.size()) {
      // The pause lets the client read the first piece on its own.
      SendAll(client.fd, reply.text.substr(0, reply.splitAt));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      SendAll(client.fd, reply.text.substr(reply.splitAt));
    } else if (!reply.text.empty()) {
      SendAll(client.fd, reply.text);
    }
    if (reply.close) return false;
  }
  return true;
}

FakeReply FakeRigDaemon::Receiver(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  const std::lock_guard lock(mutex_);
  if (command == "\\chk_vfo") return {vfoMode_ ? "1\n" : "0\n"};
  // In VFO mode every command names its VFO first; one that does not
  // would be read with its value taken for the VFO.
  if (vfoMode_ && command != "q") {
    std::string vfo;
    if (!(words >> vfo) || vfo != "currVFO") return {"RPRT -1\n"};
  }
  if (command == "f") return {frequency_ + "\n"};
  if (command == "m") return {mode_ + "\n" + passband_ + "\n"};
  if (command == "F" && words >> frequency_) return {"RPRT 0\n"};
  if (command == "M" && words >> mode_ >> passband_) return {"RPRT 0\n"};
  if (command == "q") return {"RPRT 0\n", true};
  return {"RPRT -4\n"};
}

ClosedPort::ClosedPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) ThrowSystemError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    close(fd_);
    throw std::system_error(error, std::generic_category(), "bind 127.0.0.1:0");
  }
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { close(fd_); }

}  // namespace velmaris::testing
