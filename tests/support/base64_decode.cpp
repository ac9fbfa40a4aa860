/*
 * Decodes base64 by shifting six bits per character into an accumulator and emitting a byte once
 * eight have gathered.
 */
#include "support/base64_decode.h"

namespace hark::testing {

std::string decodeBase64(std::string_view text) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            // In "TWE=", 19 and 22 make 1238, and 1238 >> 4 is 77, 'M'.
            out += static_cast<char>(bits >> count & 0xFF);
        }
    }
    return out;
}

}  // namespace hark::testing
