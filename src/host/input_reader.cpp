#include "host/input_reader.h"

#include <thread>

namespace hark {

void startInputReader(LineInput& input, MainQueue& mainQueue,
                      std::function<void(const std::string& line)> onLine,
                      std::function<void()> onEnd) {
    std::thread([&input, &mainQueue, onLine = std::move(onLine), onEnd = std::move(onEnd)] {
        while (std::optional<std::string> line = input.readLine()) {
            mainQueue.async([onLine, line = std::move(*line)] { onLine(line); });
        }
        mainQueue.async(onEnd);
    }).detach();
}

}  // namespace hark
