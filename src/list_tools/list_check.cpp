#include "list_tools/list_check.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/exit_status.hpp"
#include "base/printable.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"
#include "list_tools/list_loading.hpp"

namespace velmaris {

namespace {

constexpr std::string_view kBandNames[kBandCount] = {"14", "18", "21", "24", "28"};

using Warning = ListWarning;
using Kind = ListWarning::Kind;

std::string Line(int line) { return "line " + std::to_string(line); }

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

std::string PlaceText(const TextPlace& place) { return Line(place.line) + ", column " + std::to_string(place.column); }

// "14", "14 and 18", "14, 18 and 21".
std::string Enumeration(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

std::string EncodingText(const BeaconList& list) {
  const bool beyondAscii = std::any_of(list.fields.begin(), list.fields.end(),
                                       [](const ListField& field) { return HoldsByteAbove7F(field.text); });
  if (list.encoding == ListEncoding::kUtf8) {
    return list.byteOrderMark ? "UTF-8, after a byte-order mark (skipped)" : "UTF-8";
  }
  const std::string broken = list.utf8Break ? ": " + PlaceText(list.utf8Break->place) + " breaks it" : "";
  if (list.byteOrderMark) return "CP850 (not valid UTF-8 after its byte-order mark, which is skipped" + broken + ")";
  return beyondAscii ? "CP850 (not valid UTF-8" + broken + ")" : "CP850 (plain ASCII, the same in UTF-8)";
}

std::string ActiveBands(const BeaconRecord& record) {
  std::string bands;
  for (Band band = 1; band <= kBandCount; ++band) {
    if (!IsActiveOnBand(record, band)) continue;
    if (!bands.empty()) bands += ' ';
    bands += kBandNames[band - 1];
  }
  return bands.empty() ? "none" : bands;
}

// --- What looks wrong, field by field ----------------------------------------

std::string_view CharacterAt(std::string_view text, std::size_t index, ListEncoding encoding) {
  return FirstCharacters(AfterCharacters(text, index, encoding), 1, encoding);
}

bool IsFlagInEitherCase(std::string_view character) {
  return character == "y" || character == "n" || character == "Y" || character == "N";
}

// A record whose sixth character is no blank has not its five flags in
// front: a flag missing or one too many ("yyyy Canada", "yyyyya VE8AT"),
// or none at all ("Canada VE8AT"). The screens take its first five
// characters as flags all the same, so a status import would overwrite a
// letter of its text. Otherwise each flag that is neither y nor n is told;
// one in capitals is still a flag to the import, anything else is not.
void WarnOfFlags(const ListField& field, ListEncoding encoding, std::vector<Warning>& warnings) {
  const int line = field.shape.firstLine;
  if (field.characters == 0) return;  // told as an empty line or field
  if (field.characters <= kBandCount || CharacterAt(field.text, kBandCount, encoding) != " ") {
    warnings.push_back({line,
                        Line(line) + ": the record does not start with its five flags (y or n) and a blank; its " +
                            "first five characters are read as flags all the same",
                        Kind::kNoFlags});
    return;
  }
  std::vector<std::string> odd;
  std::vector<std::string> shown;
  bool allFlags = true;
  for (std::size_t flag = 0; flag < kBandCount; ++flag) {
    const std::string_view character = CharacterAt(field.text, flag, encoding);
    if (character == "y" || character == "n") continue;
    allFlags = allFlags && IsFlagInEitherCase(character);
    odd.push_back(std::string(kBandNames[flag]));
    shown.push_back(Quoted(character));
  }
  if (odd.empty()) return;
  const bool one = odd.size() == 1;
  warnings.push_back({line,
                      Line(line) + ": the flag" + (one ? " " : "s ") + Enumeration(shown) + " for " + Enumeration(odd) +
                          " MHz " + (one ? "is" : "are") + " neither y nor n, and " + (one ? "counts" : "count") +
                          " as not active",
                      allFlags ? Kind::kOther : Kind::kNoFlags});
}

void WarnOfLength(const ListField& field, bool isRecord, std::vector<Warning>& warnings) {
  const int line = field.shape.firstLine;
  const std::string count = std::to_string(field.characters);
  if (!isRecord) {
    if (field.characters > kRecordLength) {
      warnings.push_back(
          {line, Line(line) + ": the data version has " + count + " characters; only the first 40 are read"});
    }
    return;
  }
  if (field.characters == kRecordLength || (!field.shape.quoted && field.characters == 0)) return;
  std::string text = Line(line) + ": the record has " + count + " characters" +
                     (field.shape.quoted ? " between its quotation marks" : "") + ", not 40";
  if (field.characters > kRecordLength) text += "; only the first 40 are read";
  warnings.push_back({line, text});
}

// `sharesLine`: the field begins on the line where the one before it
// ended, which WarnOfSharedLines or the field before tells of.
void WarnOfQuotationMarks(const ListField& field, bool sharesLine, std::vector<Warning>& warnings) {
  const FieldShape& shape = field.shape;
  const int line = shape.firstLine;
  if (shape.quoted) {
    if (!shape.closed) {
      warnings.push_back(
          {line, Line(line) + ": the closing quotation mark is missing; the field runs on to the end of the file",
           Kind::kMovesRecords});
    } else if (shape.lastLine > line) {
      warnings.push_back({line,
                          Line(line) +
                              ": the closing quotation mark is missing; the field runs on to the quotation mark on " +
                              Line(shape.lastLine),
                          Kind::kMovesRecords});
    }
    return;
  }
  if (sharesLine) return;
  if (shape.lastLine > line) {
    warnings.push_back({line,
                        "lines " + std::to_string(line) + " to " + std::to_string(shape.lastLine) +
                            " are read as one field: without quotation marks, a line whose end has no carriage "
                            "return runs on into the next",
                        Kind::kMovesRecords});
  } else if (field.characters == 0) {
    warnings.push_back({line, Line(line) + " is empty, and is read as an empty field"});
  } else {
    warnings.push_back({line, Line(line) + " has no quotation marks"});
  }
}

bool SharesLineWithFieldBefore(const BeaconList& list, std::size_t i) {
  return i > 0 && list.fields[i].shape.firstLine == list.fields[i - 1].shape.lastLine;
}

// Two fields that begin on one line move every later field down a place.
// (A field that ran on from a line above, its closing mark missing, is
// told of as that.)
void WarnOfSharedLines(const BeaconList& list, std::vector<Warning>& warnings) {
  int warnedLine = 0;
  for (std::size_t i = 0; i + 1 < list.fields.size(); ++i) {
    const FieldShape& shape = list.fields[i].shape;
    const int line = shape.lastLine;
    if (!SharesLineWithFieldBefore(list, i + 1) || shape.firstLine != line || line == warnedLine) continue;
    warnedLine = line;
    warnings.push_back(
        {line,
         Line(line) + " holds more than one field (" +
             (shape.quoted ? "text after the closing quotation mark" : "a comma in a line without quotation marks") +
             "), which moves every later record down one place",
         Kind::kMovesRecords});
  }
}

// A control character shows on the screens, and in --now's lines, as "?".
bool IsControl(std::string_view character) {
  const auto first = static_cast<unsigned char>(character.front());
  if (character.size() == 1) return first < 0x20 || first == 0x7f;
  const Utf8Character decoded = DecodeUtf8(character);
  return decoded.kind == Utf8Character::Kind::kComplete && decoded.codePoint >= 0x80 && decoded.codePoint < 0xa0;
}

void WarnOfControlCharacters(const ListField& field, ListEncoding encoding, std::vector<Warning>& warnings) {
  const std::string_view text = field.text;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view character = FirstCharacters(text.substr(at), 1, encoding);
    if (IsControl(character)) {
      const TextPlace place = PlaceInField(field.shape, text, at, encoding);
      warnings.push_back({place.line, PlaceText(place) + ": the control character " + Printable(character) +
                                          ", which the screens show as \"?\""});
    }
    at += character.size();
  }
}

// One stray byte in a list of UTF-8 letters turns the whole list to code
// page 850, where each of those letters counts as two characters: the
// records that hold them are then told as too long, far from the byte
// that is the cause.
void WarnOfBreakInUtf8(const BeaconList& list, std::vector<Warning>& warnings) {
  if (!list.utf8Break || !list.utf8Break->utf8Elsewhere) return;
  const TextPlace place = list.utf8Break->place;
  warnings.push_back({place.line, PlaceText(place) + ": the byte " + Printable(std::string(1, list.utf8Break->byte)) +
                                      " is not UTF-8, so the whole file is read as code page 850, in which each "
                                      "UTF-8 letter of it counts as two characters"});
}

void WarnOfCallSign(const ListField& field, int beacon, std::vector<Warning>& warnings) {
  const int line = field.shape.firstLine;
  const std::string_view expected = kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)];
  const std::string call = UpperCase(CallSignOf(field.text));
  if (call == expected) return;
  const std::string place = "NCDXF's beacon " + std::to_string(beacon) + " is " + std::string(expected);
  const auto other = std::find(kNcdxfCallSigns.begin(), kNcdxfCallSigns.end(), call);
  std::string text = Line(line) + ": ";
  if (call.empty()) {
    text += "the record names no call sign; " + place;
  } else if (other != kNcdxfCallSigns.end()) {
    text += Printable(call) + " is NCDXF's beacon " + std::to_string(other - kNcdxfCallSigns.begin() + 1) +
            ", in the wrong place: " + place;
  } else {
    text += "the call sign " + Quoted(CallSignOf(field.text)) + " is no NCDXF beacon; " + place;
  }
  warnings.push_back({line, text, Kind::kCallSign});
}

}  // namespace

std::vector<ListWarning> ListWarnings(const BeaconList& list) {
  std::vector<Warning> warnings;
  WarnOfSharedLines(list, warnings);
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    const auto i = static_cast<std::size_t>(beacon - 1);
    const ListField& field = list.fields[i];
    WarnOfQuotationMarks(field, SharesLineWithFieldBefore(list, i), warnings);
    WarnOfLength(field, true, warnings);
    WarnOfFlags(field, list.encoding, warnings);
    WarnOfControlCharacters(field, list.encoding, warnings);
    WarnOfCallSign(field, beacon, warnings);
  }
  WarnOfControlCharacters(list.fields[kBeaconCount], list.encoding, warnings);
  WarnOfBreakInUtf8(list, warnings);
  const ListField& version = list.fields[kBeaconCount];
  WarnOfQuotationMarks(version, SharesLineWithFieldBefore(list, kBeaconCount), warnings);
  WarnOfLength(version, false, warnings);
  if (list.textBeyond) {
    const int line = list.textBeyond->line;
    warnings.push_back({line, Line(line) + ": text after the 19th field, which is not read"});
  }
  std::stable_sort(warnings.begin(), warnings.end(),
                   [](const Warning& a, const Warning& b) { return a.line < b.line; });
  return warnings;
}

namespace {

// --- The report ----------------------------------------------------------------

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string RightAligned(int number, std::size_t width) {
  std::string text = std::to_string(number);
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

void Report(const BeaconList& list, const std::vector<Warning>& warnings, std::ostream& out) {
  out << "Beacon list: " << Printable(list.path.string()) << '\n';
  out << "Encoding: " << EncodingText(list) << '\n';
  out << "Data version: " << Quoted(list.fields[kBeaconCount].text) << '\n';
  out << "Beacon  Call sign  Active on (MHz)\n";
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    const std::string_view call = CallSignOf(list.fields[static_cast<std::size_t>(beacon - 1)].text);
    out << RightAligned(beacon, 6) << "  " << Padded(call.empty() ? "-" : Printable(call), 9) << "  "
        << ActiveBands(list.table.Beacon(beacon)) << '\n';
  }
  for (const Warning& warning : warnings) out << warning.text << '\n';
  if (warnings.empty()) {
    out << "Nothing to warn of.\n";
  } else {
    out << warnings.size() << (warnings.size() == 1 ? " warning.\n" : " warnings.\n");
  }
}

}  // namespace

int RunListCheck(const BeaconFilePlaces& places, std::ostream& out, std::ostream& err) {
  auto loaded = LoadListForMode(places, err, true);
  if (const int* status = std::get_if<int>(&loaded)) return *status;
  const BeaconList& list = std::get<BeaconList>(loaded);
  const std::vector<Warning> warnings = ListWarnings(list);
  Report(list, warnings, out);
  out.flush();
  return warnings.empty() ? kExitNormal : kExitFailure;
}

}  // namespace velmaris
