#include <fcntl.h>
#include <regex.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal_proc.h"

namespace velm::proc {

namespace {

// A line of someone's "grep <name>" or "grep '<name>'" is no match.
bool is_search_line(const char *line, const char *name) {
    const std::string plain = std::string("grep ") + name;
    const std::string quoted = std::string("grep '") + name + "'";
    return strstr(line, plain.c_str()) != nullptr || strstr(line, quoted.c_str()) != nullptr;
}

}  // namespace

int ps_matching_lines(const char *option, const char *name, bool (*line)(const char *text, void *ctx),
                      void *ctx) {
    regex_t pattern;
    // grep's default: a basic regular expression. A pattern that does not
    // compile matches nothing, as with grep.
    if (regcomp(&pattern, name, REG_NOSUB) != 0) {
        return 0;
    }
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        regfree(&pattern);
        return -1;
    }
    ChildWaitScope waitable;
    const pid_t pid = fork();
    if (pid == 0) {
        null_stdio();
        dup2(pipefd[1], STDOUT_FILENO);
        char *const argv[] = {const_cast<char *>("/bin/ps"), const_cast<char *>(option), nullptr};
        execv(argv[0], argv);
        _exit(255);
    }
    close(pipefd[1]);
    if (pid < 0) {
        close(pipefd[0]);
        regfree(&pattern);
        return -1;
    }
    FILE *out = fdopen(pipefd[0], "r");
    if (out == nullptr) {
        close(pipefd[0]);
    } else {
        // Whole lines, however long: one line is one process.
        char *text = nullptr;
        size_t size = 0;
        ssize_t length;
        bool more = true;
        while (more && (length = getline(&text, &size, out)) >= 0) {
            if (length > 0 && text[length - 1] == '\n') {
                text[length - 1] = '\0';
            }
            if (regexec(&pattern, text, 0, nullptr, 0) == 0 && !is_search_line(text, name)) {
                more = line(text, ctx);
            }
        }
        free(text);
        fclose(out);  // ps gets SIGPIPE if it is still writing
    }
    wait_exit_status(pid, -1);
    regfree(&pattern);
    return out == nullptr ? -1 : 0;
}

}  // namespace velm::proc
