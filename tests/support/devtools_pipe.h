#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hark::testing {

// The Chrome DevTools Protocol over a browser's --remote-debugging-pipe:
// JSON messages each ending in '\0', commands into the browser's
// descriptor 3, answers and events out of its descriptor 4.
class DevToolsPipe {
public:
    DevToolsPipe();
    ~DevToolsPipe();
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    // The browser's ends, to pass as its 3 and 4; closed here by
    // closeBrowserEnds() once the browser holds them.
    std::vector<int> browserEnds() const { return {toBrowser_[0], fromBrowser_[1]}; }
    void closeBrowserEnds();

    // The "result" of `method`, sent to the browser or, with `sessionId`, to
    // a target attached in flat mode. Events in between are dropped. Throws
    // std::runtime_error on an error answer, a closed pipe or no answer
    // within `timeout`.
    nlohmann::json call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                        const std::string& sessionId = "",
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void send(const nlohmann::json& message);
    nlohmann::json receive(std::chrono::steady_clock::time_point deadline);

    int toBrowser_[2] = {-1, -1};
    int fromBrowser_[2] = {-1, -1};
    std::string received_;
    int nextId_ = 1;
};

}  // namespace hark::testing
