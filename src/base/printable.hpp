#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmaris {

// The one way text from outside (the beacon list, a path, an argument,
// the keyboard, a status file, a rig's reply) is made fit for a line
// that a person reads: every well-formed UTF-8 character that prints is
// kept, so that "Québec" reads as typed in a UTF-8 locale; every control
// character (C0, DEL, C1) and every byte that is no part of a well-formed
// character is written as \xNN, its two hexadecimal digits in lower case.
// No byte that could drive a terminal comes through.
std::string Printable(std::string_view text);

// Printable, cut after `longest` characters as shown (an escape counts
// its four), with "..." after them when anything was left off. It never
// cuts inside a character or an escape.
std::string PrintableCut(std::string_view text, std::size_t longest);

// For output that must be plain printable ASCII: every byte outside
// blank to tilde is written as \xNN, a letter above ASCII too.
std::string PrintableAscii(std::string_view text);

}  // namespace velmaris
