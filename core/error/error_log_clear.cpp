#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "common/rewrite.h"
#include "velm/core/error.h"

extern "C" void VLIBCErrorLogClear(const char *szFile) {
    if (!szFile) return;
    // A log kept as a link is cleared through it only where root alone
    // controls it, as its appends are: never a file another user chose.
    const std::optional<std::string> file = velm::root_link_target(szFile);
    if (!file) return;
    // Opened as the log's other writers open it: a FIFO at the name is
    // refused at once, never waited on.
    const velm::UniqueFd fd = velm::open_regular(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd) (void)fsync(fd.get());
}
