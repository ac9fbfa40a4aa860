#pragma once

#include <functional>
#include <string_view>

#include "host/json_object.h"

namespace hark {

// The base64 text of `chunks` as it stands inside a JSON string ("/" as
// "\/"), handed to `write` in order, in pieces of about 64 KiB: 48 KiB of
// input at a time, carried across chunk boundaries that split a group of
// three bytes. The pieces share one buffer kept by the calling thread,
// valid during each call.
void encodeStreamedBase64(const ByteChunks& chunks, const std::function<void(std::string_view)>& write);

}  // namespace hark
