#include "data/beacon_file.hpp"

#include "platform/failure.hpp"

namespace velmaris {

// Stand-in until the reader is built.
BeaconTable LoadBeaconTable(const std::filesystem::path&) { throw FatalFailure{kFileMissing}; }

}  // namespace velmaris
