/*
 * Checks that a stream of bytes from a file descriptor is cut into the right lines, however the
 * bytes arrive. A helper pushes its input through a pipe from a second thread while the calling
 * thread collects lines until the reader yields nothing. The last test builds its own pipe so that
 * the read end can be non-blocking. In both set-ups the writer's close of its end is what lets the
 * reading loop finish.
 */
#include "platform/linux/process/fd_line_input.h"

#include <cstring>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace hark {
namespace {

// Feeds `input` through a real pipe from another thread and reads every line.
std::vector<std::string> readAll(const std::string& input) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // Writing needs its own thread because a pipe holds a limited amount: a 64 MiB input written
    // before any read would block for good.
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(fds[1], input.data() + done, std::min<std::size_t>(input.size() - done, 7000));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
    });
    FdLineInput reader(fds[0]);
    std::vector<std::string> lines;
    while (auto line = reader.readLine()) lines.push_back(*line);
    writer.join();
    close(fds[0]);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(FdLineInput, SplitsAtLineFeedsAndStripsCarriageReturnBeforeThem) {
    EXPECT_EQ(readAll(""), Lines{});
    EXPECT_EQ(readAll("\n"), Lines{""});
    EXPECT_EQ(readAll("a\nb\r\n\r\nc"), (Lines{"a", "b", "", "c"}));
    EXPECT_EQ(readAll("a\r\r\n"), Lines{"a\r"});
    EXPECT_EQ(readAll("last\r"), Lines{"last\r"});
    // The explicit length 5 keeps both NUL bytes, which a plain C string would cut at. The second
    // one follows the line feed and comes back as a last, unterminated line.
    EXPECT_EQ(readAll(std::string("x\0y\n\0", 5)), (Lines{std::string("x\0y", 3), std::string("\0", 1)}));
}

TEST(FdLineInput, LongLinesAndManyShortOnesSurviveChunking) {
    const std::string huge(64u << 20, 'q');
    std::string input = "first\n" + huge + "\n";
    for (int i = 0; i < 100000; ++i) input += std::to_string(i) + "\n";
    const Lines lines = readAll(input);
    // "first", the huge line and 100000 numbers make 100002; the final line feed adds no empty
    // line.
    ASSERT_EQ(lines.size(), 100002u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1].size(), huge.size());
    EXPECT_EQ(lines[1].find_first_not_of('q'), std::string::npos);
    EXPECT_EQ(lines[2], "0");
    EXPECT_EQ(lines.back(), "99999");
}

// A host may hand over its pipe non-blocking: "no data yet" is not the end.
TEST(FdLineInput, NonBlockingDescriptorWaitsForData) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    std::thread writer([&] {
        // The cuts fall inside lines: "st\nsec" ends one line and starts the next, and "last" is
        // completed by the close alone.
        for (const char* piece : {"fir", "st\nsec", "ond\n", "last"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_GT(write(fds[1], piece, std::strlen(piece)), 0);
        }
        close(fds[1]);
    });
    FdLineInput reader(fds[0]);
    Lines lines;
    while (auto line = reader.readLine()) lines.push_back(*line);
    writer.join();
    close(fds[0]);
    EXPECT_EQ(lines, (Lines{"first", "second", "last"}));
}

}  // namespace
}  // namespace hark
