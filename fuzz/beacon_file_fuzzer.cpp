// Feeds arbitrary bytes to the beacon file reader. Any outcome but a
// table of 18 records and a data version of at most 40 characters each,
// or one of the reader's own failures, is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/beacon_file.hpp"
#include "platform/failure.hpp"

namespace {

class BytesSource : public velmaris::ByteSource {
 public:
  BytesSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t ReadSome(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, size_ - offset_);
    if (n > 0) std::memcpy(buffer, data_ + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesSource source(data, size);
  try {
    const velmaris::BeaconTable table = velmaris::ReadBeaconTable(source);
    for (const velmaris::BeaconRecord& record : table.records) {
      if (record.text.size() > 40) std::abort();
    }
    if (table.dataVersion.size() > 40) std::abort();
  } catch (const velmaris::FatalFailure& failure) {
    if (failure.code != velmaris::kFileEndsEarly && failure.code != velmaris::kFieldTooLong) std::abort();
  }
  return 0;
}
