#pragma once

#include <optional>
#include <string>

namespace hark {

// Line reader of standard input. Each call blocks until a whole line (without
// its "\n" or "\r\n") or the end of input; a last line without a line feed
// still counts.
class LineInput {
public:
    virtual ~LineInput() = default;
    virtual std::optional<std::string> readLine() = 0;
};

}  // namespace hark
