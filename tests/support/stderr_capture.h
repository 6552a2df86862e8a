// What a test body prints on this process's standard error (a library that
// reports straight to stderr), so that a test can pin or expect it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velm::test {

template <typename F>
std::string stderr_of(F body) {
    char path[] = "/tmp/stderr.XXXXXX";
    const int capture = mkstemp(path);
    if (capture < 0) std::abort();
    unlink(path);
    const int saved = dup(2);
    dup2(capture, 2);
    body();
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[4096];
    ssize_t n;
    lseek(capture, 0, SEEK_SET);
    while ((n = read(capture, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(capture);
    return text;
}

}  // namespace velm::test
