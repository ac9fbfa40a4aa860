#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/json_object.h"

namespace hark {

// The compact JSON text of `object`: no whitespace between tokens, "/"
// escaped as "\/", other characters outside ASCII as raw UTF-8, ill-formed
// UTF-8 replaced by U+FFFD. Nothing when a value has no JSON form (a number
// that is not finite).
std::optional<std::string> serialise(const JsonObject& object);

// The same into `out`, which is cleared first; false when there is no JSON
// form. Lets a caller reuse one buffer for message after message.
bool serialiseInto(const JsonObject& object, std::string& out);

// The same in pieces around the streamed values: the message is texts[0],
// the base64 text of *streams[0], texts[1], and so on (the quotes are in
// the texts). Lets a writer send a long value without building it whole.
bool serialiseAroundStreams(const JsonObject& object, std::vector<std::string>& texts,
                            std::vector<const ByteChunks*>& streams);

}  // namespace hark
