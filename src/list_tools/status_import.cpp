#include "list_tools/status_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "base/csv.hpp"
#include "base/exit_status.hpp"
#include "base/printable.hpp"
#include "base/text_case.hpp"
#include "data/beacon_file.hpp"
#include "data/list_encoding.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"
#include "list_tools/file_replacement.hpp"
#include "list_tools/list_check.hpp"
#include "list_tools/list_loading.hpp"

namespace velmaris {

namespace {

// --- Text --------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The lines of `text`, each without its line end (LF or CR LF).
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// --- The timestamp -------------------------------------------------------------

// The number the digits at [at, at + count) of `text` make, if all are digits.
std::optional<int> NumberAt(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int number = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool InRange(std::optional<int> value, int low, int high) { return value && *value >= low && *value <= high; }

// The rest of a timestamp after "hh:mm": ":ss" with a fraction, then an
// offset "Z", "+hh", "+hhmm" or "+hh:mm" (or "-"), each optional.
bool IsTimeTail(std::string_view tail) {
  if (!tail.empty() && tail.front() == ':') {
    if (!InRange(NumberAt(tail, 1, 2), 0, 60)) return false;
    tail.remove_prefix(3);
    if (!tail.empty() && (tail.front() == '.' || tail.front() == ',')) {
      std::size_t digits = 1;
      while (digits < tail.size() && IsDigit(tail[digits])) ++digits;
      if (digits == 1) return false;
      tail.remove_prefix(digits);
    }
  }
  if (tail.empty() || tail == "Z" || tail == "z") return true;
  if (tail.front() != '+' && tail.front() != '-') return false;
  if (!InRange(NumberAt(tail, 1, 2), 0, 23)) return false;
  tail.remove_prefix(3);
  if (!tail.empty() && tail.front() == ':') tail.remove_prefix(1);
  return tail.empty() || (tail.size() == 2 && InRange(NumberAt(tail, 0, 2), 0, 59));
}

// --- The status file ------------------------------------------------------------

StatusRefusal Refusal(std::string why) { return {std::move(why)}; }

std::string LineName(int line) { return "line " + std::to_string(line); }

bool IsOnlyBlankSpace(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return IsBlank(c) || c == '\r' || c == '\n'; });
}

std::variant<BeaconStatus, StatusRefusal> ParseBeaconLine(std::string_view line, int number) {
  const std::vector<std::string> fields = SplitCsvRecordLoosely(line);
  BeaconStatus status{number, UpperCase(fields[0]), false};
  if (status.callSign.empty()) return Refusal(LineName(number) + " names no call sign");
  const std::string word = fields.size() < 2 ? std::string() : UpperCase(fields[1]);
  const std::string forCall = " for " + Printable(status.callSign) + " (OK or OFF expected)";
  if (word.empty()) return Refusal(LineName(number) + ": no status word" + forCall);
  if (word != "OK" && word != "OFF") {
    return Refusal(LineName(number) + ": unknown status word \"" + Printable(fields[1]) + "\"" + forCall);
  }
  status.onAir = word == "OK";
  return status;
}

// --- Reading the input ---------------------------------------------------------------

// The bytes of the input, at most one more than kStatusFileLimit, or why
// it cannot be read.
struct InputBytes {
  std::string bytes;
  std::string failure;  // empty when read
};

InputBytes ReadStream(std::istream& in) {
  InputBytes input;
  std::array<char, 4096> buffer{};
  while (input.bytes.size() <= kStatusFileLimit && in.read(buffer.data(), buffer.size()).gcount() > 0) {
    input.bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) input.failure = "cannot be read";
  return input;
}

InputBytes ReadFile(const std::string& path) {
  InputBytes input;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    input.failure = std::strerror(errno);
    return input;
  }
  std::array<char, 4096> buffer{};
  while (input.bytes.size() <= kStatusFileLimit) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) input.failure = std::strerror(errno);
    if (count <= 0) break;
    input.bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(fd);
  return input;
}

// --- Applying it -------------------------------------------------------------------

std::string StateOf(std::string_view cells) {
  const BeaconRecord record{std::string(cells)};
  std::vector<std::string> bands;
  static constexpr std::array<std::string_view, kBandCount> kBandNames = {"14", "18", "21", "24", "28"};
  for (Band band = 1; band <= kBandCount; ++band) {
    if (IsActiveOnBand(record, band)) bands.emplace_back(kBandNames[static_cast<std::size_t>(band - 1)]);
  }
  if (bands.empty()) return "off the air";
  if (bands.size() == kBandCount) return "on the air";
  std::string text = "on";
  for (std::size_t i = 0; i < bands.size(); ++i) text += (i == 0 ? " " : ", ") + bands[i];
  return text + " MHz only";
}

// A line of the list in its own form: a quotation mark, the text filled
// with blanks to 40 characters, a quotation mark, CR LF.
std::string ListLine(std::string text, ListEncoding encoding) {
  const std::size_t characters = CharacterCount(text, encoding);
  if (characters < kRecordLength) text.append(kRecordLength - characters, ' ');
  return "\"" + text + "\"\r\n";
}

// A record that a quoted line cannot hold as it is.
bool FitsBetweenQuotationMarks(std::string_view text) { return text.find_first_of("\"\r\n") == std::string_view::npos; }

std::string PlaceName(const TextPlace& place) {
  return LineName(place.line) + ", column " + std::to_string(place.column);
}

// Where the text of a record that runs on past its 40 characters goes on,
// which the list the import writes would not hold.
std::optional<TextPlace> TextPastTheRecord(const ListField& field, ListEncoding encoding) {
  if (field.characters <= kRecordLength) return std::nullopt;
  return PlaceInField(field.shape, field.text, field.text.size(), encoding);
}

// The lines of `list` that the import will not work on, as --check tells
// them: a record read one place off, one whose flags are not where the
// import would write them, one that names another beacon than NCDXF's of
// its place (whose flags the status of that place would overwrite), and
// one that a quoted line cannot hold as it is; and text the list it
// writes would lose: a record's past its 40 characters, anything behind
// the 19th line.
std::vector<std::string> FaultsForImport(const BeaconList& list) {
  std::vector<std::string> faults;
  bool moved = false;
  for (const ListWarning& warning : ListWarnings(list)) {
    if (warning.kind != ListWarning::Kind::kOther) faults.push_back(warning.text);
    moved = moved || warning.kind == ListWarning::Kind::kMovesRecords;
  }
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    const ListField& field = list.fields[static_cast<std::size_t>(beacon - 1)];
    if (!FitsBetweenQuotationMarks(field.text)) {
      faults.push_back(LineName(field.shape.firstLine) + ": record " + std::to_string(beacon) +
                       " holds a quotation mark or a line end, which a line of the list cannot hold");
    }
    // Where records are read one place off, what lies past one is told as that.
    if (const std::optional<TextPlace> past = moved ? std::nullopt : TextPastTheRecord(field, list.encoding)) {
      faults.push_back(PlaceName(*past) + ": record " + std::to_string(beacon) +
                       " runs on past its 40 characters, which the list written would drop");
    }
  }
  if (list.textBeyond && !moved) {
    faults.push_back(PlaceName(*list.textBeyond) + ": text after the 19th line, which the list written would drop");
  }
  return faults;
}

}  // namespace

std::optional<std::string> DateOfTimestamp(std::string_view text) {
  const std::optional<int> year = NumberAt(text, 0, 4);
  const std::optional<int> month = NumberAt(text, 5, 2);
  const std::optional<int> day = NumberAt(text, 8, 2);
  if (!year || text.size() < 16 || text[4] != '-' || text[7] != '-' || !InRange(month, 1, 12) ||
      !InRange(day, 1, DaysInMonth(*year, *month))) {
    return std::nullopt;
  }
  const char separator = text[10];
  if (separator != 'T' && separator != 't' && separator != ' ') return std::nullopt;
  if (!InRange(NumberAt(text, 11, 2), 0, 23) || text[13] != ':' || !InRange(NumberAt(text, 14, 2), 0, 59)) {
    return std::nullopt;
  }
  if (!IsTimeTail(text.substr(16))) return std::nullopt;
  return std::string(text.substr(0, 10));
}

std::variant<StatusFile, StatusRefusal> ParseStatusFile(std::string_view bytes) {
  if (bytes.size() > kStatusFileLimit) return Refusal("holds more than 64 KiB, far more than NCDXF's status file");
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (IsOnlyBlankSpace(bytes)) return Refusal("is empty, not NCDXF's status file");
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  if (bytes[first] == '<') return Refusal("is an HTML page, not NCDXF's status file");

  const std::vector<std::string_view> lines = LinesOf(bytes);
  StatusFile status;
  std::map<std::string, const BeaconStatus*> byCall;
  bool dated = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    if (IsOnlyBlankSpace(lines[i])) continue;
    if (!dated) {
      const std::optional<std::string> date = DateOfTimestamp(SplitCsvRecordLoosely(lines[i])[0]);
      if (!date) {
        return Refusal(LineName(number) +
                       " is no timestamp such as 2026-11-05T21:03:21+00:00: not NCDXF's status file");
      }
      status.date = *date;
      dated = true;
      continue;
    }
    auto parsed = ParseBeaconLine(lines[i], number);
    if (auto* refusal = std::get_if<StatusRefusal>(&parsed)) return *refusal;
    status.beacons.push_back(std::get<BeaconStatus>(parsed));
  }
  for (const BeaconStatus& beacon : status.beacons) {
    const auto [listed, isNew] = byCall.emplace(beacon.callSign, &beacon);
    if (!isNew && listed->second->onAir != beacon.onAir) {
      return Refusal(LineName(beacon.line) + ": " + Printable(beacon.callSign) +
                     " is listed again, with another status (" + LineName(listed->second->line) + ")");
    }
  }
  return status;
}

std::variant<ImportedList, ImportRefusal> ApplyStatus(const BeaconList& list, const StatusFile& status,
                                                      std::string_view source) {
  const std::string listName = Printable(list.path.string());
  if (const std::vector<std::string> faults = FaultsForImport(list); !faults.empty()) {
    ImportRefusal refusal;
    for (const std::string& fault : faults) refusal.lines.emplace_back(listName + ": ").append(fault);
    refusal.lines.push_back(
        listName +
        ": the status is applied only to a list whose records each start with five flags, "
        "name NCDXF's beacon of their place and hold at most 40 characters, and that holds nothing after "
        "its 19th line; "
        "nothing is written (see velmaris --check)");
    return refusal;
  }

  // The status the file gives each call sign of the list's records.
  std::set<std::string> listed;
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    listed.insert(UpperCase(CallSignOf(list.fields[static_cast<std::size_t>(beacon - 1)].text)));
  }
  ImportedList imported;
  std::map<std::string, bool> given;
  for (const BeaconStatus& beacon : status.beacons) {
    if (listed.contains(beacon.callSign)) {
      given[beacon.callSign] = beacon.onAir;
    } else {
      imported.passedOver.push_back(beacon);
    }
  }
  if (given.empty()) {
    return ImportRefusal{
        {std::string(source) + ": names none of the call signs of " + listName + ": not NCDXF's status file"}};
  }

  imported.text = list.byteOrderMark ? kByteOrderMark : std::string_view();
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    const ListField& field = list.fields[static_cast<std::size_t>(beacon - 1)];
    const std::string_view callSign = CallSignOf(field.text);
    const auto found = given.find(UpperCase(callSign));
    if (found == given.end()) {
      imported.text += ListLine(field.text, list.encoding);
      continue;
    }
    const std::string flags = found->second ? "yyyyy" : "nnnnn";
    const std::string before = StateOf(list.table.Beacon(beacon).text);
    const std::string after = StateOf(flags);
    if (before != after)
      imported.changes.emplace_back(Printable(callSign) + ": ").append(before).append(" -> ").append(after);
    imported.text +=
        ListLine(flags + std::string(AfterCharacters(field.text, kBandCount, list.encoding)), list.encoding);
  }
  imported.text += ListLine("NCDXF status " + status.date, list.encoding);
  return imported;
}

namespace {

std::optional<struct stat> StandardOutputFile() {
  struct stat output {};
  if (::fstat(STDOUT_FILENO, &output) != 0 || !S_ISREG(output.st_mode)) return std::nullopt;
  return output;
}

bool IsFile(const std::string& path, const struct stat& file) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && status.st_dev == file.st_dev &&
         status.st_ino == file.st_ino;
}

// The shell opened the list for the output before the program started:
// with >, it has emptied it already; with >>, the list would be written
// after itself.
int RefuseOutputOntoList(const std::string& path, bool emptied, std::ostream& err) {
  const std::string list = Printable(path);
  const std::filesystem::path keptCopy = KeptCopyOf(FileReplacedFor(path));
  const std::string kept = Printable(keptCopy.string());
  const bool haveCopy = ::access(keptCopy.c_str(), F_OK) == 0;
  err << "velmaris: standard output is the list " << list << " itself, "
      << (emptied ? "which the shell's > has already emptied" : "after which >> would add the new list")
      << "; --import-status FILE --in-place is the way to update it";
  if (haveCopy && emptied) {
    err << "; cp " << kept << " " << list << " brings back the list as it was before the last --in-place";
  } else if (haveCopy) {
    err << "; " << kept << " holds the list as it was before the last --in-place";
  }
  err << '\n';
  return kExitDataError;
}

// The list to apply the status to, or the status to end with after a
// line on `err`, as every plain-text mode loads it; and never a list
// that is standard output itself.
std::variant<BeaconList, int> LoadListToUpdate(const BeaconFilePlaces& places, std::ostream& err) {
  const std::optional<struct stat> output = StandardOutputFile();
  try {
    BeaconList list = LoadBeaconList(places, true);
    if (output && IsFile(list.path.string(), *output)) return RefuseOutputOntoList(list.path.string(), false, err);
    return list;
  } catch (const FatalFailure& failure) {
    if (output && IsFile(failure.subject, *output)) return RefuseOutputOntoList(failure.subject, true, err);
    return TellLoadFailure(failure, err);
  }
}

// The status file's bytes, or the status to end with after a line on `err`.
std::variant<StatusFile, int> ReadStatus(std::string_view file, const std::string& source, std::istream& in,
                                         std::ostream& err) {
  const InputBytes input = file == "-" ? ReadStream(in) : ReadFile(std::string(file));
  if (!input.failure.empty()) {
    err << "velmaris: " << source << ": " << input.failure << '\n';
    return kExitNoInput;
  }
  auto parsed = ParseStatusFile(input.bytes);
  if (const auto* refusal = std::get_if<StatusRefusal>(&parsed)) {
    err << "velmaris: " << source << ": " << refusal->why << '\n';
    return kExitDataError;
  }
  return std::get<StatusFile>(std::move(parsed));
}

}  // namespace

int RunStatusImport(std::string_view file, bool inPlace, const BeaconFilePlaces& places, std::istream& in,
                    std::ostream& out, std::ostream& err) {
  auto loaded = LoadListToUpdate(places, err);
  if (const int* status = std::get_if<int>(&loaded)) return *status;
  const BeaconList& list = std::get<BeaconList>(loaded);
  const std::string source = file == "-" ? "standard input" : Printable(file);
  auto status = ReadStatus(file, source, in, err);
  if (const int* failed = std::get_if<int>(&status)) return *failed;

  auto applied = ApplyStatus(list, std::get<StatusFile>(status), source);
  if (const auto* refusal = std::get_if<ImportRefusal>(&applied)) {
    for (const std::string& line : refusal->lines) err << "velmaris: " << line << '\n';
    return kExitDataError;
  }
  const ImportedList& imported = std::get<ImportedList>(applied);
  if (inPlace) {
    if (const auto failure = ReplaceFileKeepingCopy(list.path, imported.text)) {
      err << "velmaris: " << *failure << "; the list is left as it was\n";
      return kExitFailure;
    }
  } else {
    out << imported.text;
    out.flush();
    // The line that says why is the end's, as for every mode; a list not
    // written changed nothing, so no change is told.
    if (!out) return kExitFailure;
  }
  for (const std::string& change : imported.changes) err << change << '\n';
  for (const BeaconStatus& beacon : imported.passedOver) {
    err << "velmaris: " << source << ": " << LineName(beacon.line) << ": " << Printable(beacon.callSign)
        << " is in no record of the list; passed over\n";
  }
  if (inPlace) {
    const std::filesystem::path replaced = FileReplacedFor(list.path);
    err << "velmaris: " << Printable(list.path.string()) << ": updated";
    if (replaced != list.path) err << " (" << Printable(replaced.string()) << ", which it links to)";
    err << "; the list as it was is kept in " << Printable(KeptCopyOf(replaced).string()) << '\n';
  }
  return kExitNormal;
}

}  // namespace velmaris
