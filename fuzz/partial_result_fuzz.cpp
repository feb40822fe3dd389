// Fuzz target for the reader of partial results: any bytes are refused with
// a reason or read into a part whose every value lies where a search puts
// it; a part read writes back the same bytes (its checksum aside, which the
// harness does not check, so that changed bytes reach the records).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/partial_result.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumo_fuzz::install_exit_hook();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  lumo::PartialResult part;
  lumo::PartIdentity identity;
  std::string reason;
  const bool read = lumo::decode_partial_result(bytes, part, identity, reason, false);
  lumo_fuzz::require(read == reason.empty(), "a refused part has a reason, a part read none");
  if (!read) return 0;
  const std::string again = lumo::encode_partial_result(part);
  lumo_fuzz::require(again.size() == size && again.compare(0, size - 4, bytes.substr(0, size - 4)) == 0,
                     "a part read writes back the same bytes");
  lumo::PartIdentity identity_again;
  lumo_fuzz::require(lumo::decode_partial_result(again, part, identity_again, reason),
                     "a part written is read with its checksum");
  lumo_fuzz::require(identity_again.settings == identity.settings && identity_again.inputs == identity.inputs,
                     "the identity reads back");
  return 0;
}
