/*
 * Recreates a directory tree over an existing one, depth first: folders merge with those already
 * there, while links and files replace the entry of the same name.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "sandbox/internal.h"

namespace velm::sim {

void copy_tree(const std::string &from, const std::string &to) {
    detail::make_dirs(to);
    DIR *dir = opendir(from.c_str());
    if (!dir) detail::die("open " + from);
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == ".keep") continue;
        std::string source = from + "/" + name;
        // With `to` as "/", this gives "//etc", which Linux resolves as "/etc".
        std::string target = to + "/" + name;
        struct stat st;
        // lstat, not stat, so that a link is copied as a link and never descended into.
        if (lstat(source.c_str(), &st) != 0) detail::die("stat " + source);
        if (S_ISDIR(st.st_mode)) {
            copy_tree(source, target);
        } else if (S_ISLNK(st.st_mode)) {
            char link[4096];
            ssize_t n = readlink(source.c_str(), link, sizeof link - 1);
            if (n < 0) detail::die("readlink " + source);
            // symlink() fails with EEXIST on a taken name.
            unlink(target.c_str());
            detail::must(symlink(std::string(link, static_cast<size_t>(n)).c_str(), target.c_str()),
                         "symlink " + target);
        } else {
            std::ifstream in(source, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            // Unlinked first, so that a link left at the target is replaced, not written through.
            unlink(target.c_str());
            detail::write_text(target, content.str(), st.st_mode & 07777);
        }
    }
    closedir(dir);
}

}  // namespace velm::sim
