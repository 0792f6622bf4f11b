/*
 * Turns a FatalFailure thrown while the beacon list loads into one line on `err` and an exit
 * status, so a plain-text mode gets either its data or a number to return. LoadTableForMode goes
 * through LoadListForMode, whose catch hands the failure to TellLoadFailure.
 */
#include "list_tools/list_loading.hpp"

#include <utility>

#include "base/exit_status.hpp"
#include "base/printable.hpp"
#include "data/beacon_file.hpp"

namespace velmaris {

std::string SubjectOf(const FatalFailure& failure) {
  return failure.subject.empty() ? std::string("the beacon list") : failure.subject;
}

std::string ReasonOf(const FatalFailure& failure) {
  if (!failure.reason.empty()) return failure.reason;
  switch (failure.code) {
    case kFileEndsEarly: return "ends before its 19th field (a beacon list has 19 lines)";
    case kFieldTooLong: return "holds a field longer than 32750 characters";
    case kAccessRefused: return "access refused";
    case kFileLocked: return "locked or busy";
    case kNoFileHandle: return "no free file handle";
    case kDriveNotReady: return "no medium";
    case kMediaError: return "input/output error";
    case kDeviceFailure: return "not a regular file, or it cannot be read";
    // kFileMissing has no case above, so without a reason of its own it gets these words too.
    default: return "cannot be read";
  }
}

std::variant<BeaconTable, int> LoadTableForMode(const BeaconFilePlaces& places, std::ostream& err) {
  // `lookBeyond` stays false here.
  auto loaded = LoadListForMode(places, err);
  if (const int* failed = std::get_if<int>(&loaded)) return *failed;
  return std::get<BeaconList>(std::move(loaded)).table;
}

std::variant<BeaconList, int> LoadListForMode(const BeaconFilePlaces& places, std::ostream& err, bool lookBeyond) {
  try {
    // Only a FatalFailure becomes a status; another exception type would pass on to the caller.
    return LoadBeaconList(places, lookBeyond);
  } catch (const FatalFailure& failure) {
    return TellLoadFailure(failure, err);
  }
}

int TellLoadFailure(const FatalFailure& failure, std::ostream& err) {
  // In the data layer's words, as the screens say it once they end.
  err << "velmaris: " << Printable(SubjectOf(failure)) << ": " << Printable(ReasonOf(failure)) << '\n';
  // Every code but kFileMissing ends in kExitDataError, even kAccessRefused or kDriveNotReady.
  return failure.code == kFileMissing ? kExitNoInput : kExitDataError;
}

}  // namespace velmaris
