#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace velmaris {

// A user name and password for the broker, read from a file of one line
// "user:password" (a line end after it is allowed). They never come from
// the command line, where every user of the machine can read them.
struct BrokerLogin {
  std::string user;
  std::string password;
};

// Why the file gives no login: the reason alone ("is readable by others:
// chmod 600 it"), which the caller puts after the file's name.
struct BrokerLoginError {
  std::string reason;
};

// Reads the login from `path`. Like ssh with a private key, it refuses a
// file that anyone but its owner may read or write, and one that is no
// regular file.
std::variant<BrokerLogin, BrokerLoginError> ReadBrokerLogin(const std::string& path);

// The same of the file's bytes alone, its mode already checked.
std::variant<BrokerLogin, BrokerLoginError> ParseBrokerLogin(std::string_view text);

}  // namespace velmaris
