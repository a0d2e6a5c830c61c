// A request body through the lenient reader, the binder of every request record, and the
// writer: what parses must encode, and what encodes must read back as the same value.
#include "admin/records.hpp"
#include "common/json.hpp"
#include "invoicing/records.hpp"
#include "pickup_delivery/records.hpp"
#include "purchasing/records.hpp"
#include "webstore/records.hpp"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

namespace {

template <class T>
void bind_and_write(std::string_view body) {
  T record{};
  if (!kv::json::decode(body, record)) return;
  // Every number bound came from the reader, which refuses what a double cannot hold: none
  // may be written as null.
  std::size_t non_finite = 0;
  kv::json::encode(kv::json::to_json(record), &non_finite);
  if (non_finite != 0) std::abort();
}

using Binder = void (*)(std::string_view);
constexpr Binder kBinders[] = {
    bind_and_write<kv::admin::LoginRequest>,
    bind_and_write<kv::admin::InitYTDRequest>,
    bind_and_write<kv::invoicing::PSIInvoiceRequest>,
    bind_and_write<kv::pickup_delivery::PDRequest>,
    bind_and_write<kv::pickup_delivery::PDUpdateRequest>,
    bind_and_write<kv::purchasing::POSubmitRequest>,
    bind_and_write<kv::purchasing::POReceiveRequest>,
    bind_and_write<kv::purchasing::PIRequest>,
    bind_and_write<kv::webstore::WebLoginRequest>,
    bind_and_write<kv::webstore::WebCheckoutRequest>,
    bind_and_write<kv::webstore::WebOrderCancelRequest>,
};

}  // namespace

// The first byte picks the record; the rest is the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (auto v = kv::json::parse_body(body)) {
    std::size_t non_finite = 0;
    const std::string text = kv::json::encode(*v, &non_finite);
    if (non_finite != 0) std::abort();
    auto again = kv::json::parse_body(text);
    if (!again || *again != *v) std::abort();
  }
  kBinders[data[0] % std::size(kBinders)](body);
  return 0;
}
