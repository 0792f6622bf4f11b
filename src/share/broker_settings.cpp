/*
 * Turns the broker options of the command line into settings for a session, or into one line of
 * error and an exit status. The URL is parsed first because the login and CA file messages begin
 * with the broker's name taken from it. The login and CA steps run only when their option was
 * given, and the first failure ends the work.
 */
#include "share/broker_settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/exit_status.hpp"
#include "base/printable.hpp"

namespace velmaris {

std::variant<BrokerSettings, int> LoadBrokerSettings(const BrokerOptions& options, std::ostream& err) {
  BrokerSettings settings;
  auto url = ParseBrokerUrl(options.url);
  if (const auto* refused = std::get_if<BrokerUrlError>(&url)) {
    err << "velmaris: " << refused->message << '\n';
    return kExitUsage;
  }
  settings.url = std::get<BrokerUrl>(std::move(url));
  const std::string name = BrokerName(settings.url);
  if (options.authFile) {
    auto login = ReadBrokerLogin(*options.authFile);
    if (const auto* refused = std::get_if<BrokerLoginError>(&login)) {
      err << "velmaris: " << name << ": the login file " << Printable(*options.authFile) << ": " << refused->reason
          << '\n';
      return kExitUsage;
    }
    settings.login = std::get<BrokerLogin>(std::move(login));
  }
  // Connect() looks at the CA file only for a TLS URL, so with a plain one the option would have
  // no effect.
  if (options.caFile && !settings.url.tls) {
    err << "velmaris: --mqtt-ca goes with a broker reached over TLS, an mqtts:// URL; try velmaris --help\n";
    return kExitUsage;
  }
  if (options.caFile) {
    // The library says only that it could not, not why.
    const int descriptor = ::open(options.caFile->c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
      err << "velmaris: " << name << ": the CA file " << Printable(*options.caFile) << ": " << std::strerror(errno)
          << '\n';
      return kExitUsage;
    }
    ::close(descriptor);
    // Only the path is kept; the library is given it at the first Connect().
    settings.caFile = options.caFile;
  }
  return settings;
}

}  // namespace velmaris
