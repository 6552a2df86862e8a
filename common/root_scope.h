// Root as the effective user for a scope: the switch is made when the scope
// begins (unless the caller is root already) and undone on every way out.
#pragma once

#include <sys/types.h>

namespace velm {

// A scope that needs root only on some paths passes `wanted` = false for
// the others, so that the owner is always fully constructed. The caller's
// effective user is back when the scope ends; a failed switch back is
// logged there (call restore() first to handle it yourself).
class RootScope {
public:
    explicit RootScope(bool wanted = true);
    ~RootScope();
    RootScope(const RootScope &) = delete;
    RootScope &operator=(const RootScope &) = delete;

    // The effective user is root (it was already, or the switch succeeded).
    [[nodiscard]] bool ok() const { return caller_ == 0 || switched_; }
    // Switches back now; false (errno set) when that failed.
    [[nodiscard]] bool restore();

private:
    uid_t caller_;
    bool switched_ = false;
};

}  // namespace velm
