#pragma once

// Vector kernels of the escaped base64 encoder, for x86 CPUs that have them
// (the caller checks). Each encodes whole groups of three bytes while it may
// load a full register, writes the escaped text at `to` and moves `to` past
// it; it returns how far it read. The caller encodes the rest.
#if defined(__x86_64__) || defined(__i386__)
#define HARK_BASE64_X86 1

namespace hark::base64_x86 {

const unsigned char* encodeSsse3(const unsigned char* from, const unsigned char* end, char*& to);
const unsigned char* encodeAvx2(const unsigned char* from, const unsigned char* end, char*& to);

}  // namespace hark::base64_x86

#endif
